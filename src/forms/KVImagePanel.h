#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// The panel of title bars, tool-button plates, headers and coloured areas: it
// paints its whole face itself (a colour, a vertical gradient, a picture, or
// its parent's background), its caption centred, then a border line on each
// side that is switched on. The face is drawn into an image, which a paint
// copies for the rectangle asked for.
class TKVImagePanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(int GradientType READ GradientType WRITE SetGradientType)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
public:
    enum TDrawStyle { Normal, Stretch, Tile };
    Q_ENUM(TDrawStyle)
    enum TFillPanelMode { NormalMode, GradientMode, PictureMode };
    Q_ENUM(TFillPanelMode)
    enum TSide { UpSide, DownSide, LeftSide, RightSide };

    explicit TKVImagePanel(QWidget* owner = nullptr);

    const QString& Caption() const { return m_Caption; }
    void SetCaption(const QString& caption);
    QColor Color() const { return m_Color; }
    void SetColor(const QColor& color);
    int BorderWidth() const { return m_BorderWidth; }
    void SetBorderWidth(int width);

    QColor BorderColor(TSide side) const { return m_BorderColor[side]; }
    void SetBorderColor(TSide side, const QColor& color);
    bool BorderDraw(TSide side) const { return m_BorderDraw[side]; }
    void SetBorderDraw(TSide side, bool draw);
    // The print module's panel has no side flags: every side is drawn when
    // BorderWidth is 1 or more.
    bool AllBorders() const { return m_AllBorders; }
    void SetAllBorders(bool all);

    QColor GradientStartColor() const { return m_GradientStart; }
    void SetGradientStartColor(const QColor& color);
    QColor GradientEndColor() const { return m_GradientEnd; }
    void SetGradientEndColor(const QColor& color);
    // 0 top to bottom; 1 to the middle and half-way back.
    int GradientType() const { return m_GradientType; }
    void SetGradientType(int type);

    // Any picture is held as a bitmap of its size; a null or zero-width one
    // empties the picture.
    const QImage& Picture() const { return m_Picture; }
    void SetPicture(const QImage& picture);
    TDrawStyle DrawStyle() const { return m_DrawStyle; }
    void SetDrawStyle(TDrawStyle style);
    TFillPanelMode FillPanelMode() const { return m_FillPanelMode; }
    void SetFillPanelMode(TFillPanelMode mode);
    bool Transparent() const { return m_Transparent; }
    void SetTransparent(bool transparent);

    // The face at the panel's size, as a paint copies it.
    const QImage& Face();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Changed();
    void PaintFace(QPainter& canvas);
    void PaintParentBackground(QPainter& canvas);
    void PaintGradient(QImage& face);
    void PaintPicture(QPainter& canvas);
    void PaintCaption(QPainter& canvas);
    void PaintBorders(QPainter& canvas);

    QString m_Caption;
    QColor m_Color{Qt::black};
    int m_BorderWidth = 0;
    QColor m_BorderColor[4] = {Qt::black, Qt::black, Qt::black, Qt::black};
    bool m_BorderDraw[4] = {false, false, false, false};
    bool m_AllBorders = false;
    QColor m_GradientStart{Qt::black};
    QColor m_GradientEnd{Qt::black};
    int m_GradientType = 0;
    QImage m_Picture;
    TDrawStyle m_DrawStyle = Normal;
    TFillPanelMode m_FillPanelMode = NormalMode;
    bool m_Transparent = false;

    QImage m_Face;
    bool m_FaceValid = false;
    bool m_PaintingParent = false;
};
