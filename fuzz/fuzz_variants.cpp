// The files of the quality-variant stores: measurements per stream, variant choices and good
// variants per group. Whatever a store kept of a file is written back and read again
// unchanged.
#include "core/clock.h"
#include "fuzzsupport.h"
#include "playback/variantstores.h"

#include <cstddef>
#include <cstdint>

namespace {

// A clock at a fixed time, so the 30-day limit of measurements decides the same both times.
class FixedClock : public Clock
{
public:
    qint64 nowUs() const override { return 1772366400000000LL; }
    qint64 monotonicMs() const override { return 0; }
    ClockTimer *createTimer(QObject *parent) override { return Clock::system()->createTimer(parent); }
};

template <typename Store, typename... Args>
void roundTrip(const QByteArray &bytes, const char *what, Args &&...args)
{
    Store store(QString(), args...);
    store.takeFileText(bytes);
    const QByteArray written = store.fileText();
    Store again(QString(), args...);
    again.takeFileText(written);
    fuzz::check(again.fileText() == written, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static FixedClock clock;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip<StreamQualityStore>(bytes, "measurements: a written file reads back the same", &clock);
    roundTrip<VariantChoiceStore>(bytes, "variant choices: a written file reads back the same");
    roundTrip<GoodVariantStore>(bytes, "good variants: a written file reads back the same");
    return 0;
}
