#include "formatting.h"

#include <cmath>

QString formatByteSize(qint64 bytes)
{
    // Halves away from zero; the text never follows the UI language.
    if (bytes < (qint64(1) << 30))
        return QString::number(std::llround(double(bytes) / double(1 << 20))) + QStringLiteral(" MB");
    const double gb = double(bytes) / double(qint64(1) << 30);
    const double hundredths = std::round(gb * 100.0);
    return QString::number(hundredths / 100.0, 'f', 2) + QStringLiteral(" GB");
}
