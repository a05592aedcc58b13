#pragma once
// The RIFF wave files of the alarm sounds and of recorded speech: the length
// read from a file's header, and 16-bit mono samples written as a file.
#include <QString>
#include <cstdint>
#include <vector>

struct TWaveInfo {
    int SampleRate = 0;
    int Channels = 0;
    int BitsPerSample = 0;
    std::int64_t DataBytes = 0;
    std::int64_t DurationMs() const;
};

// False when the file cannot be read or is no PCM wave file.
bool ReadWaveInfo(const QString& path, TWaveInfo& info);

// Writes the samples as a 16-bit mono PCM wave file; false when it cannot.
[[nodiscard]] bool WriteWaveFile(const QString& path, const std::vector<std::int16_t>& samples,
                                 int sampleRate);
