#include <gtest/gtest.h>

#include <cstdio>

#include "uAnalyseAlgorithm.h"
#include "uCtgTraces.h"

using kvtest::TCtgRecord;

TEST(AnalyseAlgorithm, Probe) {
    TCtgRecord r;
    const int len = 3000;
    r.Baseline(0, len, 140);
    r.Tone(0, len, 10);
    for (int c : {400, 1000, 1600, 2200}) r.Contraction(c, 80, 50);
    for (int a : {300, 800, 1300}) r.Rise(a, 31, 20, 140);
    r.Drop(2200 + 50 - 45, 45, 45, 30, 140);
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, len), 1);
    const ansisRESULTNew& res = *engine.GetResult();
    printf(
        "base %d toco %d contr %d amp %d dur %d int %d acc %d dec %d late %d early %d var %d other %d ltv "
        "%d/%d mv %d stv %f loss %d hv %d\n",
        res.fhrBaseline, res.tocoBaseline, res.contractionCount, res.contractionAmplitude,
        res.contractionDuration, res.contractionInterval, res.acceleration.count, res.decelCount,
        res.lateDecelCount, res.earlyDecelCount, res.variableDecelCount, res.otherDecelCount,
        res.ltvAmplitude, res.ltvCycles, res.movementCount, res.stv, res.signalLossPercent,
        res.highVariationMinutes);
    for (auto& u : res.contraction.units) printf("C %d %d %d a%d\n", u.start, u.peak, u.end, u.amplitude);
    for (auto& u : res.acceleration.units) printf("A %d %d %d a%d\n", u.start, u.peak, u.end, u.amplitude);
    for (auto& u : res.deceleration.units)
        printf("D %d %d %d a%d k%d\n", u.start, u.peak, u.end, u.amplitude, u.kind);
    for (auto& u : res.deceleration3Min.units)
        printf("D3 %d %d %d a%d k%d\n", u.start, u.peak, u.end, u.amplitude, u.kind);
}
