// A stand-in print module that lacks ReportModelShow.
extern "C" __attribute__((visibility("default"))) int ReportModelShowMissing() {
    return 0;
}
