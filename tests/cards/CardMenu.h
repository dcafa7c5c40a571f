#pragma once

#include "cards/CoverLabel.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QtTest>

// A card's right-click menu as the user meets it, for the card tests.
namespace CardMenu {

// The entries of the card's menu, submenus left out.
inline QStringList entries(cards::CoverLabel& card)
{
    QMenu menu;
    card.fillMenu(menu);
    QStringList texts;
    for (QAction* action : menu.actions())
        if (!action->menu())
            texts << action->text();
    return texts;
}

// Chooses an entry of the card's menu as the user would, submenus left out; fails the test when
// there is none.
inline void choose(cards::CoverLabel& card, const QString& text)
{
    QMenu menu;
    card.fillMenu(menu);
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no menu entry " + text));
}

} // namespace CardMenu
