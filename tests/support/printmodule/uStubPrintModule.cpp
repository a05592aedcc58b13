// ReportModelShow of a stand-in print module: writes what it was handed to
// the file KV_PRINT_STUB_OUT names, in this order: one byte each for a
// second FHR array, an event table and a maternal array (1 given, 0 null),
// the options (68 bytes), the patient record (904), the 216000 samples (4
// bytes each), the second FHR array (216000 bytes) when given, and the
// event table (1000 records of 64 bytes) when given.
#include <cstdio>
#include <cstdlib>

#include "uPrintModuleApi.h"

extern "C" __attribute__((visibility("default"))) void ReportModelShow(
    const TPrintSample* samples, const uint8_t* fhr2, const TPrintEvent* events, const TPrintMaternal* maternal,
    const TPrintOptions* options, const TPrintPatientInfo* patient) {
    const char* path = std::getenv("KV_PRINT_STUB_OUT");
    if (!path) return;
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return;
    const unsigned char given[3] = {static_cast<unsigned char>(fhr2 != nullptr),
                                    static_cast<unsigned char>(events != nullptr),
                                    static_cast<unsigned char>(maternal != nullptr)};
    std::fwrite(given, 1, 3, out);
    std::fwrite(options, sizeof *options, 1, out);
    std::fwrite(patient, sizeof *patient, 1, out);
    std::fwrite(samples, sizeof *samples, 216000, out);
    if (fhr2) std::fwrite(fhr2, 1, 216000, out);
    if (events) std::fwrite(events, sizeof *events, kPrintMaxEvents, out);
    std::fclose(out);
}
