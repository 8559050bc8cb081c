#pragma once
// The replies the decoders' results are pinned on: the shared provider samples, the corners
// of the JSON grammar as Qt reads it, mutations of the samples (fixed seed), generated lists
// and long lists (read in windows).

#include <QByteArray>
#include <QList>

QList<QByteArray> sampleReplies();
QList<QByteArray> grammarCorners();
QList<QByteArray> mutatedReplies();
QList<QByteArray> generatedLists();
QList<QByteArray> longLists();
