/*
 * Stands bed tiles up on a bare widget over bed documents that a test fills by hand. Configure()
 * writes the client's ini file and reloads the shared configuration. Doc() makes a bed's document
 * on first use and keeps it; Alarm(), Patient(), Document() and Tile() all go through it, so one
 * bed number means one document within a rig. Tile() binds a new tile and fills in its texts, and
 * Post() then drives it by window messages.
 */
#include "uBedTileRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uColor.h"
#include "uMessageNumbers.h"
#include "uShownTexts.h"

TBedTileRig::TBedTileRig() {
    Body.resize(230, 600);
    m_Dictionary.FieldDefs().Add(QStringLiteral("sys_id"), ftString, 20);
    m_Dictionary.FieldDefs().Add(QStringLiteral("warn_type"), ftString, 20);
    m_Dictionary.FieldDefs().Add(QStringLiteral("warn_info"), ftString, 40);
    m_Dictionary.FieldDefs().Add(QStringLiteral("warn_level"), ftInteger);
    m_Dictionary.CreateDataSet();
    // The keys W1 to W3 carry their own level, so Alarm(bed, 3) adds "W3", whose row here gives
    // warn_level 3.
    for (int level = 1; level <= 3; ++level) {
        m_Dictionary.Append();
        m_Dictionary.FieldByName(QStringLiteral("sys_id"))->SetAsString(QStringLiteral("W%1").arg(level));
        m_Dictionary.FieldByName(QStringLiteral("warn_type"))->SetAsString(QStringLiteral("胎心"));
        m_Dictionary.FieldByName(QStringLiteral("warn_info"))
            ->SetAsString(QStringLiteral("level %1").arg(level));
        m_Dictionary.FieldByName(QStringLiteral("warn_level"))->SetAsInteger(level);
        m_Dictionary.Post();
    }
}

// Members are destroyed in reverse order of declaration, so Body, the first, would delete its
// tiles only after m_Docs is gone.
TBedTileRig::~TBedTileRig() {
    // Tiles go before the documents they show.
    qDeleteAll(Body.findChildren<TBedPanel*>(QString(), Qt::FindDirectChildrenOnly));
}

void TBedTileRig::Configure(const QByteArray& bedPnl, const QByteArray& system) {
    QFile file(ClientFilePath(QStringLiteral("ClientConfig.ini")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[BedPnl]\n" + bedPnl + "\n[System]\n" + system + "\n");
    // Closed before the reload, so the buffered text is in the file when it is read.
    file.close();
    TClientConfig::GetInstance()->LoadConfig();
}

TBedDocument* TBedTileRig::Doc(int bed, int fhrCount, std::uint8_t deviceType, bool recording) {
    // The reference into the map lets the first call fill the slot in place. Later calls return
    // that document unchanged, whatever other arguments they pass.
    auto& doc = m_Docs[bed];
    if (!doc) {
        doc = std::make_unique<TBedDocument>(nullptr, &m_Dictionary, &Pool);
        doc->SetBedNo(static_cast<std::uint8_t>(bed));
        doc->SetDeviceType(deviceType);
        doc->SetOnLine(true);
        if (recording) {
            EXPECT_TRUE(doc->StartRecord());
        }
        doc->SetFhrCount(fhrCount);
    }
    return doc.get();
}

void TBedTileRig::Alarm(int bed, int level) {
    Doc(bed)->AddWarn(1, QStringLiteral("W%1").arg(level), QString());
}

namespace {

// Drops the old fields and rows first, so a second call for the same bed replaces the row.
void FillOneRow(TClientDataSet* ds, const std::map<QString, QString>& values) {
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, value] : values) ds->FieldDefs().Add(name, ftString, 40);
    ds->CreateDataSet();
    ds->Append();
    for (const auto& [name, value] : values) ds->FieldByName(name)->SetAsString(value);
    ds->Post();
}

}  // namespace

void TBedTileRig::Patient(int bed, const QString& pid, const QString& name) {
    FillOneRow(Doc(bed)->CdsPatient(), {{QStringLiteral("p_id"), pid}, {QStringLiteral("name"), name}});
}

void TBedTileRig::Document(int bed, const QString& hospitalBedNo) {
    FillOneRow(Doc(bed)->CdsDocument(), {{QStringLiteral("hospital_bed_no"), hospitalBedNo}});
}

// Body owns the tile, so the caller must not keep it beyond the rig.
TBedPanel* TBedTileRig::Tile(int bed, TFrmClientSecond* second) {
    auto* tile = new TBedPanel(&Body, second, nullptr);
    tile->BindBed(Doc(bed), bed, 0);
    tile->setObjectName(QStringLiteral("ABedPanel%1").arg(bed));
    tile->SetBedText(QString::number(bed));
    tile->RefreshPatient();
    tile->RefreshDocument();
    tile->show();
    return tile;
}

void TBedTileRig::Post(TBedPanel* tile, std::uint32_t msg, std::uintptr_t wParam) {
    tile->PostWindowMessage(msg, wParam, 0);
    // Handles whatever else is pending too, not only the message just posted.
    QCoreApplication::processEvents();
}

QString SaveMonitoringShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring");
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    widget.grab().save(file);
    // Fails the calling test, without stopping it, when the helper lists controls that show their
    // own names.
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(widget).isEmpty())
        << name.toStdString() << ": "
        << kvtest::ControlsShowingTheirNames(widget).join(QLatin1Char(' ')).toStdString();
    return file;
}

QColor TileColor(int tcolor) {
    return ColorFromTColor(tcolor);
}
