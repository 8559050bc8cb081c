#pragma once
// The access lines as the line switch chip and the line picker show them: every line's
// display name and which line is active.

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

class SettingsStore;

class LineChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Whoever places the line chip or picker hands in its line choice.")
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList lineIndices READ lineIndicesVariant NOTIFY changed)
    Q_PROPERTY(int currentLineIndex READ currentLineIndex NOTIFY changed)
    Q_PROPERTY(QString currentLineName READ currentLineName NOTIFY changed)
public:
    explicit LineChoice(SettingsStore *settings, QObject *parent = nullptr);

    int revision() const { return m_revision; }
    // The trimmed "name" of the line, the unnamed-line text when that is empty, "" outside the list.
    Q_INVOKABLE QString lineName(int index) const;
    QList<int> lineIndices() const;
    // The first line whose "id" is the active line's id; -1 when none is.
    int currentLineIndex() const;
    QString currentLineName() const { return lineName(currentLineIndex()); }
    QVariantList lineIndicesVariant() const;

Q_SIGNALS:
    void changed();

private:
    SettingsStore *m_settings;
    int m_revision = 0;
};
