#pragma once
// The texts of the log lines written since the last call (the log buffer is emptied).

#include <QStringList>

QStringList logTexts();
