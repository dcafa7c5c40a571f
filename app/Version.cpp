/*
 * An about window: labels with the version text and credits, a label linking to the repository
 * address from the endpoints, and a button that opens the release page. Both the link and the
 * button open their pages through player::openWebPage, not through the label's own link handling.
 */
#include "app/Version.h"

#include "player/WebPage.h"
#include "service/Endpoints.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace app {

const QString Version::kVersionText = QStringLiteral("Vistomar v1.0");

Version::Version(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("version"));
    resize(350, 150);
    setWindowTitle(QStringLiteral("当前版本"));
    auto* layout = new QGridLayout(this);

    versionLabel = new QLabel(kVersionText, this);
    layout->addWidget(versionLabel, 0, 0, 1, 2);
    authorLabel = new QLabel(QStringLiteral("作者：Vistomar 开发组"), this);
    layout->addWidget(authorLabel, 1, 0, 1, 2);
    thanksLabel = new QLabel(QStringLiteral("感谢每一位提出建议和反馈的观众"), this);
    layout->addWidget(thanksLabel, 2, 0, 1, 2);

    // The address comes from the endpoints file: it is shown as text, never read as markup.
    const QString repository = service::Endpoints::current().sourceRepository.toHtmlEscaped();
    linkLabel = new QLabel(this);
    linkLabel->setObjectName(QStringLiteral("linkLabel"));
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setText(
        QStringLiteral("<a style='color:#cccccc; text-decoration:underline' href=\"%1\">%1</a>").arg(repository));
    // With external links off, a click reaches only linkActivated, which hands the
    // escaped-and-parsed link to openWebPage.
    linkLabel->setOpenExternalLinks(false);
    connect(linkLabel, &QLabel::linkActivated, this, [](const QString& link) { player::openWebPage(link); });
    // Shares row 1 with the author label, which spans columns 0–1, and stands at the right of
    // columns 1–2.
    layout->addWidget(linkLabel, 1, 1, 1, 2, Qt::AlignRight);

    checkButton = new QPushButton(QStringLiteral("检查更新"), this);
    checkButton->setObjectName(QStringLiteral("checkButton"));
    checkButton->setFixedHeight(40);
    connect(checkButton, &QPushButton::clicked, this,
        [] { player::openWebPage(service::Endpoints::current().releasePage); });
    layout->addWidget(checkButton, 0, 2);
}

} // namespace app
