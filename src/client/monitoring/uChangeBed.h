#pragma once
// The move of a stopped record to another bed, as a monitoring window runs
// it: the checks before the dialog, the free-bed query, the age test of the
// record and the change-bed command. The window owns one and forwards its
// button and its IChangeBedWindow calls here. Main thread only.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "uDateTime.h"

class IChangeBedWindow;
class QWidget;
class TBaseForm;
class TBedDocument;
class TDataProcessorUser;
class TSocketClient;

// The dispatcher's side of a change of bed: bed documents and the
// change-bed table.
struct TChangeBedTable {
    std::function<TBedDocument*(int bed)> Beds;
    std::function<IChangeBedWindow*(int bed)> Waiting;
    std::function<void(int bed, IChangeBedWindow* window)> SetWaiting;

    static TChangeBedTable Of(TDataProcessorUser* dispatcher);
};

class TChangeBedOrder {
public:
    // 30 minutes at 75 points a minute.
    static constexpr int kMaxPointsSinceEnd = 2250;

    struct TLinks {
        TBaseForm* Window = nullptr;  // texts, boxes, the dialog's owner
        IChangeBedWindow* Mover = nullptr;
        std::function<TBedDocument*()> StoppedCopy;
        std::function<TSocketClient*()> Link;
        std::function<void()> CloseStoppedWindow;
        TChangeBedTable Table;
        std::function<TDateTime()> Now = [] { return NowDateTime(); };
        // Runs the dialog; the modal dialog unless a test replaces it.
        std::function<void(QWidget* dialog)> RunDialog;
    };

    explicit TChangeBedOrder(TLinks links) : m_Links(std::move(links)) {}

    // imgChangeBedClick: the checks, then the dialog with the free-bed query.
    void ChangeBedClick();
    void RequestFreeBeds();
    bool CanChangeBed();
    void SendChangeBed(const QString& docId, int targetBed);

    // Points between the end of the record and now: elapsed points since
    // happen_time minus the record's points; none when happen_time is empty
    // or unreadable.
    static std::optional<int> PointsSinceEnd(TBedDocument* stopped, TDateTime now);
    static std::vector<std::uint8_t> FreeBedQuery(int bed);
    static std::vector<std::uint8_t> ChangeBedCommand(int targetBed, int sourceBed, const QString& docId);

private:
    // The age test; a record whose start cannot be read is refused with a WARN.
    std::optional<bool> YoungEnough();
    QString Text(const char* key, const char* defaultText) const;
    void Info(const char* key, const char* defaultText) const;
    [[nodiscard]] bool Send(const std::vector<std::uint8_t>& bytes) const;

    TLinks m_Links;
};
