#pragma once

// A picture control: shows its image at its top-left corner and reports
// mouse releases and moves by column, as the dialog's overview and strip
// images need.

#include <QImage>
#include <QWidget>

class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);

    QImage& Picture() { return m_Picture; }
    // Resizes the picture to the control when they differ (contents lost).
    void MatchPictureToControl();

signals:
    void MouseUp(Qt::MouseButton button, int x, int y);
    void MouseMove(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_Picture;
};
