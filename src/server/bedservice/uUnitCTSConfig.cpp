// The bed status ("CTS") records that a bed's unit sends: some items are
// relayed to the clients, the monitoring status item starts or stops the
// bed's recording through the monitor link, and an analgesia unit is kept in
// step with it.
#include <cstring>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorItem.h"
#include "uUnitCommands.h"

bool TUnitCommands::ProcessCTSConfigData(const MemNode* record, int position) {
    if (!record || record->use_size <= position + 3) return false;
    const std::uint8_t* r = record->buffer;
    const int n = record->use_size;
    const int bed = r[position];
    const int count = r[5];
    int p = 6;
    for (int i = 0; i < count; ++i) {
        int tag, length, value;
        if (!MonitorItemAt(r, n, p, tag, length, value)) return false;
        (void)UpdataCTSConfig(bed, record, p);
        p = value + length;
    }
    return true;
}

bool TUnitCommands::UpdataCTSConfig(int bed, const MemNode* record, int position) {
    if (bed < 1 || bed > 201 || !record) return false;
    const std::uint8_t* r = record->buffer;
    const int n = record->use_size;
    int tag, length, value;
    if (!MonitorItemAt(r, n, position, tag, length, value)) return false;
    switch (tag) {
        case 0x01:
        case 0x02:
        case 0x15:
        case 0x23: {
            std::vector<std::uint8_t> relay(static_cast<size_t>(n + 2));
            relay[0] = ProtocolByte(TClientClass::Relayed);
            relay[1] = ProtocolByte(TRelayedSub::UnitReply);
            std::memcpy(relay.data() + 2, r, static_cast<size_t>(n));
            SendToAllClients(relay.data(), n + 2);
            return true;
        }
        case 0x05:
            if (value >= n) return false;
            if (r[value] == 0x31) {
                QueryAnalgesiaStatus(bed);
            }
            return true;
        case 0x31:
            break;
        default:
            return true;
    }

    if (value >= n) return false;
    TBedDocument* doc = Bed(bed);
    if (!doc) return true;
    const int status = r[value];
    const bool recording = doc->IsRecording();
    // Bed status items of the real-time data count again from here before they apply.
    doc->SetRecStatus(0);
    const bool analgesia = IsAnalgesiaUnit(doc->DeviceType());
    if (status == 0 && !recording) {
        doc->SetBedStatus(2);
        if (analgesia) {
            SendAnalgesiaState(bed, 0);
            SendCommandToMachine(bed, r, n);
            QueryAnalgesiaStatus(bed);
        }
    } else if (status == 1 && recording) {
        if (analgesia && doc->AnalgesiaReport() != 0) {
            // The output still runs: the unit is told, the recording goes on.
            SendAnalgesiaState(bed, 5);
            return false;
        }
        if (analgesia) {
            doc->SetBedStatus(0);
            SendCommandToMachine(bed, r, n);
        }
        doc->SetBedStatus(0);
    }
    return true;
}
