/*
 * Keeps one process-wide catalogue for L::current(). It is built with L::forLocale for the
 * controller's current language code and reused until that code differs. watchLocaleChanges
 * empties it on every chosenLanguageChanged. One mutex guards the code and the pointer together.
 */
#include "l10n/l.h"
#include "l10n/localecontroller.h"

#include <QMutex>

namespace {

struct CurrentCache
{
    QMutex mutex;
    QString code;
    std::shared_ptr<const L> catalogue;
};

CurrentCache &cache()
{
    static CurrentCache c;
    return c;
}

}  // namespace

std::shared_ptr<const L> L::current()
{
    const QString code = LocaleController::instance().currentLanguageCode();
    CurrentCache &c = cache();
    QMutexLocker lock(&c.mutex);
    // An emptied cache has no catalogue, so the next call rebuilds it even when the code is
    // unchanged.
    if (!c.catalogue || c.code != code) {
        c.catalogue = forLocale(code);
        c.code = code;
    }
    return c.catalogue;
}

void watchLocaleChanges(LocaleController &controller)
{
    QObject::connect(&controller, &LocaleController::chosenLanguageChanged, &controller, [] {
        CurrentCache &c = cache();
        QMutexLocker lock(&c.mutex);
        c.catalogue.reset();
        c.code.clear();
    });
}
