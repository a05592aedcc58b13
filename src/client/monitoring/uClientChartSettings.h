#pragma once
// The chart settings of the client's configuration, for the CTG renderers.
#include "uChartSettings.h"

class TClientConfig;

TChartSettings ChartSettingsOf(const TClientConfig& config);
// A source that reads config at every call; config outlives the renderer.
TChartSettingsSource ChartSettingsSource(const TClientConfig& config);
