#include "app/services.h"

#include "sources/lines/lineoperations.h"
#include "sources/lines/linerules.h"

AppServices::AppServices() = default;

AppServices::~AppServices()
{
    // The QObject services are the start-up's children and are gone by now; the line logic
    // is the one that is not a QObject.
    if (LineOperations::instance() == lines)
        LineOperations::setInstance(nullptr);
    delete lines;
}
