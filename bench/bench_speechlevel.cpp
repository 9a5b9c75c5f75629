// The levels behind the dictation's speech threshold: spoken phrases (espeak-ng, several voices)
// at a ladder of levels in a quiet room, and the sounds a microphone hears when nobody speaks
// (steady noise of four kinds, key clicks) at a ladder of their own. For each it prints the
// loudest 20 ms window, how long the windows stood above a few candidate thresholds (in all / the
// longest stretch without a break), and whether the app's SpeechActivity takes it for speech.
// Levels are RMS in dBFS: of the phrase from its first to its last sound, of the noise over its
// length. Needs espeak-ng and sox.
//   bench_speechlevel
#include "TestSounds.h"
#include "models/AudioBuffer.h"
#include "speech/SpeechActivity.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;
using TestSounds::Samples;

namespace {

constexpr int rate = AudioBuffer::sampleRate;
constexpr double candidates[] = {-55, -50, -45, -40};

void report(const QString &name, double levelDb, const Samples &samples)
{
    const size_t window = SpeechActivity::windowFrames;
    double loudest = -140;
    size_t above[std::size(candidates)] = {};
    size_t run[std::size(candidates)] = {};
    size_t longest[std::size(candidates)] = {};
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        const Samples part(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + window));
        const double level = TestSounds::decibels(TestSounds::rms(part));
        loudest = std::max(loudest, level);
        for (size_t c = 0; c < std::size(candidates); ++c) {
            above[c] += level > candidates[c];
            run[c] = level > candidates[c] ? run[c] + 1 : 0;
            longest[c] = std::max(longest[c], run[c]);
        }
    }
    SpeechActivity activity;
    // In buffers of 10 ms, as the microphone hands them on.
    for (size_t at = 0; at < samples.size(); at += rate / 100)
        activity.add(samples.data() + at, qsizetype(std::min<size_t>(rate / 100, samples.size() - at)));
    std::printf("%-46s %6.1f %8.1f", qPrintable(name), levelDb, loudest);
    for (size_t c = 0; c < std::size(candidates); ++c)
        std::printf(" %4.2f/%4.2f", double(above[c] * window) / rate, double(longest[c] * window) / rate);
    std::printf("   %s\n", activity.heard() ? "speech" : "silence");
}

/// Key clicks: 8 ms bursts at `levelDb`, four a second, over silence.
Samples clicks(double seconds, double levelDb, std::mt19937 &random)
{
    Samples samples(size_t(seconds * rate));
    const Samples burst = TestSounds::noise(u"white"_s, 0.008, levelDb, random);
    for (size_t at = rate / 8; at + burst.size() < samples.size(); at += rate / 4)
        std::copy(burst.begin(), burst.end(), samples.begin() + qsizetype(at));
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::mt19937 random(33);
    std::printf("threshold %.0f dBFS, windows of %lld ms, speech after %lld windows in a row above it\n\n",
                SpeechActivity::thresholdDecibels, qlonglong(SpeechActivity::windowFrames * 1000 / rate),
                qlonglong(SpeechActivity::minimumWindows));
    std::printf("%-46s %6s %8s", "recording", "level", "loudest");
    for (const double candidate : candidates)
        std::printf(" >%4.0f dB  ", candidate);
    std::printf("   verdict\n");

    struct Phrase
    {
        QString voice, text;
    };
    const Phrase phrases[] = {
        {u"en"_s, u"Shorter."_s},
        {u"en"_s, u"Make it formal."_s},
        {u"en+f3"_s, u"Translate this into German."_s},
        {u"en-us+m3"_s, u"Send the report by Friday."_s},
        {u"en+whisper"_s, u"Make it formal."_s},
    };
    for (const Phrase &phrase : phrases) {
        for (const double level : {-25.0, -30.0, -35.0, -40.0, -45.0, -50.0}) {
            const Samples words = TestSounds::spoken(folder.path(), phrase.voice, phrase.text, level);
            if (words.empty()) {
                std::fprintf(stderr, "bench_speechlevel: espeak-ng or sox failed\n");
                return 1;
            }
            // Held a little before and after the words, in a quiet room.
            const Samples hold = TestSounds::inRoom(words, double(words.size()) / rate + 0.4, -65, random);
            report(u"\""_s + phrase.text + u"\" ("_s + phrase.voice + u")"_s, level, hold);
        }
    }
    std::printf("\n");
    for (const QString &colour : {u"white"_s, u"pink"_s, u"brown"_s, u"hum"_s}) {
        for (const double level : {-70.0, -60.0, -55.0, -50.0, -47.0, -45.0})
            report(colour + u" noise, 5 s"_s, level, TestSounds::noise(colour, 5, level, random));
    }
    for (const double level : {-30.0, -20.0, -10.0})
        report(u"key clicks (8 ms, 4 a second), 2 s"_s, level, clicks(2, level, random));
    report(u"digital silence, 5 s"_s, -140, Samples(size_t(5 * rate), 0.f));
    return 0;
}
