#pragma once
// What the report renderer needs of the painters of its partogram boxes
// (Tag 2) and labour-analgesia boxes (Tag 3).
class QPainter;
class TBedDocument;

class IReportBoxPainter {
public:
    virtual ~IReportBoxPainter() = default;
    virtual void SetBedDocument(TBedDocument* document) = 0;
    // The minute at the box's left edge (the analgesia boxes continue the
    // record box after box; the partogram ignores it).
    virtual void SetMinuteOffset(int minutes) = 0;
    // Draws into (left, top)-(right, bottom) at pixels per centimetre.
    virtual void Draw(QPainter& painter, int left, int top, int right, int bottom, int horizontal,
                      int vertical) = 0;
    // Minutes the last Draw covered.
    virtual int GetDrawnCount() const = 0;
};
