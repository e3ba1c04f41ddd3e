/*
 * Gives tests an object whose methods and slots can be called by name, with the effects readable
 * in public fields.
 */
#pragma once
// Objects for the weak proxy to call.
#include <QObject>
#include <QString>

class Ticking {
public:
    virtual ~Ticking() = default;
};
Q_DECLARE_INTERFACE(Ticking, "io.zarkon.test.Ticking")

class TickTarget : public QObject, public Ticking {
    Q_OBJECT
    Q_INTERFACES(Ticking)
public:
    int ticks = 0;
    QString lastText;
    Q_INVOKABLE int add(int a, int b) { return a + b; }

public Q_SLOTS:
    void tick() { ++ticks; }
    void remember(const QString& text) { lastText = text; }
};

class LoudTickTarget : public TickTarget {
    Q_OBJECT
public Q_SLOTS:
    // tick() is not virtual, so a call by name must start from the derived meta-object to add 10,
    // not 1.
    void tick() { ticks += 10; }
};
