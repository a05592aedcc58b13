#pragma once
// A private PulseAudio sound server with one null sink, "kvnull", for tests
// that check what a program really plays: its runtime folder is a scratch
// folder, programs reach it through PULSE_SERVER, and parec records the
// sink's monitor back into a wave file that the tone analysis below reads.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace kvsound {

class TPrivateSoundServer {
public:
    // The tools the sound tests need; empty when all are installed.
    static QString MissingTools();

    // Starts the server in a scratch folder under parentFolder.
    explicit TPrivateSoundServer(const QString& parentFolder);
    ~TPrivateSoundServer();
    TPrivateSoundServer(const TPrivateSoundServer&) = delete;
    TPrivateSoundServer& operator=(const TPrivateSoundServer&) = delete;

    // True once the server listens; *why says what went wrong otherwise.
    bool WaitStarted(int timeoutMs, QString* why);
    // The PULSE_SERVER value of this server ("unix:<socket>").
    QString Address() const;
    // A path in the server's scratch folder.
    QString FilePath(const QString& name) const;

private:
    QTemporaryDir m_Folder;
    QProcess m_Server;
};

// parec on the null sink's monitor, writing a wave file until Stop.
class TSinkRecording {
public:
    TSinkRecording(const TPrivateSoundServer& server, const QString& file);
    ~TSinkRecording();
    // True once the sound server lists the recording stream: from then on
    // nothing played is lost.
    bool WaitAttached(int timeoutMs);
    // Ends the recording; the wave file's path.
    QString Stop();

private:
    QString m_Address;
    QString m_File;
    QProcess m_Parec;
};

// The level of one pitch band of a recording, frame by frame.
struct TToneTrack {
    int FrameMs = 10;
    std::vector<double> FrameRms;  // full scale 1.0
    double Seconds() const { return static_cast<double>(FrameRms.size()) * FrameMs / 1000.0; }
    // RMS over all frames, or over the frames from..to seconds.
    double Rms(double fromSeconds = 0, double toSeconds = 1e9) const;
    // Beeps: runs of frames above threshold, at least minMs long, apart by a
    // quieter run of at least minGapMs.
    int Beeps(double threshold, int minMs = 40, int minGapMs = 30) const;
    // The longest run below threshold between the first and the last frame
    // above it (0 when fewer than two frames are above it).
    int LongestQuietMs(double threshold) const;
};

// The band lowHz..highHz of a wave file (sox's sinc filter), or an empty
// track when sox fails.
TToneTrack ToneTrack(const QString& file, int lowHz, int highHz, int frameMs = 10);

}  // namespace kvsound
