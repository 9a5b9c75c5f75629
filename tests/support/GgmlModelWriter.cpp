#include "GgmlModelWriter.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QtEndian>
#include <qfloat16.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 ggmlMagic = 0x67676d6c; // "ggml"

class Writer
{
public:
    Writer(QIODevice &device, const GgmlModelSpec &spec) : m_out(device), m_spec(spec), m_state(spec.seed | 1u) {}

    bool run()
    {
        i32(qint32(ggmlMagic));
        for (qint32 value :
             {m_spec.nVocab, m_spec.nAudioCtx, m_spec.nAudioState, m_spec.nAudioHead, m_spec.nAudioLayer,
              m_spec.nTextCtx, m_spec.nTextState, m_spec.nTextHead, m_spec.nTextLayer, m_spec.nMels, m_spec.ftype})
            i32(value);
        // Mel filters: n_mel x n_fft, a plain triangle bank is enough for a fixture.
        const qint32 nFft = 201;
        i32(m_spec.nMels);
        i32(nFft);
        for (qint32 m = 0; m < m_spec.nMels; ++m) {
            for (qint32 f = 0; f < nFft; ++f)
                f32(f == (m * (nFft - 1)) / qMax(1, m_spec.nMels - 1) ? 1.0f : 0.0f);
        }
        const int written = m_spec.vocabulary.isEmpty() ? 0 : m_spec.vocabulary.lastKey() + 1;
        i32(written);
        for (int id = 0; id < written; ++id) {
            const QByteArray word = m_spec.vocabulary.value(id, "<|" + QByteArray::number(id) + "|>");
            i32(qint32(word.size()));
            m_out.write(word);
        }
        if (m_spec.weights != GgmlModelSpec::Weights::none)
            tensors();
        return m_ok;
    }

private:
    void i32(qint32 value)
    {
        const qint32 le = qToLittleEndian(value);
        put(&le, sizeof le);
    }
    void f32(float value)
    {
        quint32 raw;
        std::memcpy(&raw, &value, sizeof raw);
        i32(qint32(raw));
    }
    void put(const void *data, qint64 size)
    {
        if (m_out.write(static_cast<const char *>(data), size) != size)
            m_ok = false;
    }

    float next()
    {
        // xorshift32: fast and reproducible; values in [-0.05, 0.05).
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return (float(m_state) / 4294967296.0f - 0.5f) * 0.1f;
    }

    void tensor(const QByteArray &name, std::initializer_list<qint32> shape, bool half)
    {
        i32(qint32(shape.size()));
        i32(qint32(name.size()));
        i32(half ? 1 : 0);
        qint64 count = 1;
        for (qint32 n : shape) {
            i32(n);
            count *= n;
        }
        m_out.write(name);
        const bool gain = name.endsWith("ln.weight") || name.endsWith("ln_post.weight");
        QByteArray data(count * (half ? 2 : 4), '\0');
        if (m_spec.weights == GgmlModelSpec::Weights::random) {
            const bool embedding = name == "decoder.token_embedding.weight";
            const qint64 row = shape.begin()[0];
            for (qint64 i = 0; i < count; ++i) {
                if (embedding && m_spec.silentTokens.contains(int(i / row))) {
                    next();
                    continue;
                }
                const float value = gain ? 1.0f : next();
                if (half) {
                    const qfloat16 h(value);
                    std::memcpy(data.data() + i * 2, &h, 2);
                } else {
                    std::memcpy(data.data() + i * 4, &value, 4);
                }
            }
        }
        put(data.constData(), data.size());
    }

    void block(const QByteArray &prefix, qint32 s, bool cross)
    {
        const bool w = m_spec.ftype != 0;
        tensor(prefix + "mlp_ln.weight", {s}, false);
        tensor(prefix + "mlp_ln.bias", {s}, false);
        tensor(prefix + "mlp.0.weight", {s, 4 * s}, w);
        tensor(prefix + "mlp.0.bias", {4 * s}, false);
        tensor(prefix + "mlp.2.weight", {4 * s, s}, w);
        tensor(prefix + "mlp.2.bias", {s}, false);
        const QList<QByteArray> kinds = cross ? QList<QByteArray>{"attn", "cross_attn"} : QList<QByteArray>{"attn"};
        for (const QByteArray &attn : kinds) {
            tensor(prefix + attn + "_ln.weight", {s}, false);
            tensor(prefix + attn + "_ln.bias", {s}, false);
            tensor(prefix + attn + ".query.weight", {s, s}, w);
            tensor(prefix + attn + ".query.bias", {s}, false);
            tensor(prefix + attn + ".key.weight", {s, s}, w);
            tensor(prefix + attn + ".value.weight", {s, s}, w);
            tensor(prefix + attn + ".value.bias", {s}, false);
            tensor(prefix + attn + ".out.weight", {s, s}, w);
            tensor(prefix + attn + ".out.bias", {s}, false);
        }
    }

    void tensors()
    {
        const bool w = m_spec.ftype != 0;
        const qint32 a = m_spec.nAudioState;
        const qint32 t = m_spec.nTextState;
        tensor("encoder.positional_embedding", {a, m_spec.nAudioCtx}, false);
        tensor("encoder.conv1.weight", {3, m_spec.nMels, a}, w);
        tensor("encoder.conv1.bias", {1, a}, false);
        tensor("encoder.conv2.weight", {3, a, a}, w);
        tensor("encoder.conv2.bias", {1, a}, false);
        tensor("encoder.ln_post.weight", {a}, false);
        tensor("encoder.ln_post.bias", {a}, false);
        for (int i = 0; i < m_spec.nAudioLayer; ++i)
            block("encoder.blocks." + QByteArray::number(i) + ".", a, false);
        tensor("decoder.positional_embedding", {t, m_spec.nTextCtx}, false);
        tensor("decoder.token_embedding.weight", {t, m_spec.nVocab}, w);
        tensor("decoder.ln.weight", {t}, false);
        tensor("decoder.ln.bias", {t}, false);
        for (int i = 0; i < m_spec.nTextLayer; ++i)
            block("decoder.blocks." + QByteArray::number(i) + ".", t, true);
    }

    QIODevice &m_out;
    const GgmlModelSpec &m_spec;
    quint32 m_state;
    bool m_ok = true;
};

} // namespace

GgmlModelSpec GgmlModelSpec::small(Weights weights)
{
    GgmlModelSpec spec;
    spec.weights = weights;
    return spec;
}

GgmlModelSpec GgmlModelSpec::tiny(Weights weights)
{
    GgmlModelSpec spec;
    spec.nAudioState = spec.nTextState = 384;
    spec.nAudioHead = spec.nTextHead = 6;
    spec.nAudioLayer = spec.nTextLayer = 4;
    spec.weights = weights;
    return spec;
}

namespace GgmlModelWriter {

bool write(const QString &path, const GgmlModelSpec &spec)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return Writer(file, spec).run() && file.flush();
}

QByteArray bytes(const GgmlModelSpec &spec)
{
    QByteArray result;
    QBuffer buffer(&result);
    buffer.open(QIODevice::WriteOnly);
    Writer(buffer, spec).run();
    return result;
}

} // namespace GgmlModelWriter
