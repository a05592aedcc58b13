#pragma once

// The fetal activity (AFM) curve: the fast part of TOCO left after a
// 31-point Hann low-pass, its activity peaks, the movement count and the
// TOCO baseline. One computation at a time: the working storage is the
// module's, sized once for the longest recording.

#include <cstdint>

#include "uPrintModuleApi.h"

// curve (length entries) and summary are required; table (8640 entries)
// may be null. Without samples the work copy of the previous run is used.
// length is taken up to the buffers' capacity. False below 100 samples,
// with the summary and table cleared and nothing else done.
bool ComputeAFM(int8_t* curve, TAFMSummary* summary, TAFMPeak* table, TPrintSample* samples, int length,
                int writeBack);

// Steps of the computation over the work copy, for the tests.
void CalcTocoBaseline(int length);
void DetectActivityPeaks(TAFMPeak* table, int length);
int32_t AfmTocoBaselineMean();
const double* AfmResiduals();
const TPrintSample* AfmWorkSamples();
