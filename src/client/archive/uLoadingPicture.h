#pragma once
// The editor's waiting picture: a ring of dots whose bright dot walks round
// while the picture is animated and shown. Speed is a percentage of the
// normal pace (one step every 100 ms at 100).
#include <QImage>
#include <QWidget>

class QTimer;

class TLoadingPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDots = 8;
    static constexpr int kNormalStepMs = 100;

    explicit TLoadingPicture(QWidget* parent = nullptr);

    void SetAnimationSpeed(int percent);
    int AnimationSpeed() const { return m_Speed; }
    void SetAnimate(bool animate);
    bool Animate() const { return m_Animate; }
    // The bright dot (0 .. kDots - 1); moves on each step while running.
    int Frame() const { return m_Frame; }
    // The timer runs only while the picture is animated and shown.
    bool Running() const;
    int StepMs() const;

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Step();
    void UpdateTimer();
    void PaintFrame();

    QTimer* m_Timer;
    QImage m_Image;
    int m_Speed = 100;
    int m_Frame = 0;
    bool m_Animate = false;
};
