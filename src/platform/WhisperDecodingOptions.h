#pragma once

#include <QList>
#include <QString>
#include <optional>

/// How the on-device engine decodes one recording. The values are those the dictation uses;
/// the engine maps what it supports onto its own parameters.
struct WhisperDecodingOptions
{
    bool translate = false;
    bool verbose = false;
    /// Nothing: detect the language. Otherwise a two-letter code ("en").
    std::optional<QString> language;
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    QList<int> promptTokens; ///< empty: none
    bool suppressBlank = false;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
    int concurrentWorkerCount = 0;
    bool chunkByVoiceActivity = true;
};
