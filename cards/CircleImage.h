#pragma once

#include <QImage>
#include <QWidget>

namespace cards {

// The streamer's avatar on a card: the image drawn as a 60 × 60 circle; nothing before an
// image arrives.
class CircleImage : public QWidget
{
    Q_OBJECT

public:
    explicit CircleImage(QWidget* parent = nullptr);

    void set_image(const QImage& image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_hasImage = false;
};

} // namespace cards
