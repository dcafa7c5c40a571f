#pragma once

#include "app/LayoutEntry.h"

#include <QLabel>
#include <QWidget>

#include <vector>

namespace app {

// One numbered cell of a layout preview.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(const QString& text, QWidget* parent = nullptr);
};

// The picture of one layout preset: its cells numbered in grid-position order. Any mouse
// button chooses it; the hover colour shows in the gaps between the cells.
class LayoutWidget : public QLabel
{
    Q_OBJECT
public:
    explicit LayoutWidget(const std::vector<LayoutEntry>& layout, int number, QWidget* parent = nullptr);

    int number = 0;

signals:
    void clicked(int number);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The layout chooser: a top-level window with all sixteen presets in four rows of four.
// It lives for the whole run and hides itself once a layout has been chosen.
class LayoutSettingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LayoutSettingPanel(QWidget* parent = nullptr);

signals:
    void layoutConfig(const std::vector<app::LayoutEntry>& layout);

public slots:
    void sendLayout(int index);
};

} // namespace app
