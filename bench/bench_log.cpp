// appendLog is on the path of every log line: masking, stamping and appending must stay cheap.
#include "core/log.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

// Rotates through five line kinds. Cases 0, 1 and 4 embed one of ten hosts, the same ten listed as
// active hosts in the masking source, and cases 0 and 1 also carry user and password fragments in
// path and query.
static QStringList mixedLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString host = QStringLiteral("http://provider%1.example.tv:8080").arg(i % 10);
        switch (i % 5) {
        case 0: lines << QStringLiteral("VORSCHAU Sender %1 startet %2/live/kunde%1/pw%1/%1.ts").arg(i).arg(host); break;
        case 1: lines << QStringLiteral("LADEN %1 Filme aus %2/player_api.php?username=kunde&password=geheim&action=get_vod_streams").arg(i).arg(host); break;
        case 2: lines << QStringLiteral("AUTOMATIK Puffer %1 ms, Stufe 2").arg(i); break;
        case 3: lines << QStringLiteral("ABLAGE sender.json geschrieben (%1 Zeilen)").arg(i); break;
        default: lines << QStringLiteral("Verbindung zu %1 fehlgeschlagen: Zeitueberschreitung").arg(host); break;
        }
    }
    return lines;
}

static void BM_appendLog(benchmark::State &state)
{
    const QStringList lines = mixedLines(10000);
    // The masking source is installed once before timing, so every appended line is masked against
    // the same user, password and hosts.
    setMaskingSource([] {
        MaskingSource s;
        s.activeUser = QStringLiteral("kunde1234");
        s.activePassword = QStringLiteral("pw-geheim-99");
        s.activeHost = QStringLiteral("http://provider0.example.tv:8080");
        for (int i = 0; i < 10; ++i)
            s.activeHosts << QStringLiteral("http://provider%1.example.tv:8080").arg(i);
        return s;
    });
    LogBuffer::setLimit(0);
    for (auto _ : state) {
        for (const QString &line : lines)
            appendLog(line);
        // Emptying the buffer is excluded from timing, and it lets each iteration append its
        // 10,000 lines to the same starting state.
        state.PauseTiming();
        LogBuffer::takeAll();
        state.ResumeTiming();
    }
    // Items are the log lines appended: 10,000 per iteration.
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_appendLog)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
