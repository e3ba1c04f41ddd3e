#pragma once
// A forwarding target that holds its object weakly, so that a repeating timer (which
// owns the proxy, e.g. as its parent) never keeps the object alive. Calls are made by
// method name (slots and Q_INVOKABLE methods) and run on the target while it exists and
// has a method of that name and argument types; otherwise they are dropped silently.
// Identity queries answer for the target. Main thread only.
#include <QList>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <optional>
#include <type_traits>

class ZRWeakProxy : public QObject {
    Q_OBJECT
public:
    // `proxyWithTarget:`; `parent` owns the proxy (the timer that calls through it).
    static ZRWeakProxy* proxyWithTarget(QObject* target, QObject* parent = nullptr);
    explicit ZRWeakProxy(QObject* target, QObject* parent = nullptr);

    // The target, or null once it has been destroyed.
    QObject* target() const { return m_target.data(); }
    bool isProxy() const { return true; }

    // Runs target->method(args...) now; false (and nothing done) when the target is gone
    // or has no such method.
    template <typename... Args>
    bool invoke(const char* method, Args... args)
    {
        QObject* strong = m_target.data(); // single thread: stays alive for the call
        if (!strong)
            return false;
        const QMetaMethod m = findMethod(strong, method, {QMetaType::fromType<Args>()...}, QMetaType());
        if (!m.isValid())
            return false;
        return m.invoke(strong, Qt::DirectConnection, QGenericArgument(QMetaType::fromType<Args>().name(), &args)...);
    }
    // As invoke(), for a method whose result is an R: the result, or none when dropped.
    template <typename R, typename... Args>
    std::optional<R> call(const char* method, Args... args)
    {
        QObject* strong = m_target.data();
        if (!strong)
            return std::nullopt;
        const QMetaMethod m = findMethod(strong, method, {QMetaType::fromType<Args>()...}, QMetaType::fromType<R>());
        if (!m.isValid())
            return std::nullopt;
        R result {};
        if (!m.invoke(strong, Qt::DirectConnection, QGenericReturnArgument(QMetaType::fromType<R>().name(), &result),
                      QGenericArgument(QMetaType::fromType<Args>().name(), &args)...))
            return std::nullopt;
        return result;
    }
    // Whether a call of `method` with no arguments would reach the target now.
    bool respondsToSelector(const char* method) const;

    // Calls `method` (no arguments) on the target every time `sender` emits `signal`;
    // typical use: forward(timer, &QTimer::timeout, "countdownTick").
    template <typename Sender, typename Signal>
    QMetaObject::Connection forward(Sender* sender, Signal signal, const char* method)
    {
        const QByteArray name(method);
        return connect(sender, signal, this, [this, name] { invoke(name.constData()); });
    }

    // Identity and description, answered for the target (null, false, 0 or "(null)" once it is gone).
    const QMetaObject* metaClass() const; // `class`
    const QMetaObject* superclass() const;
    const char* className() const;
    bool isKindOfClass(const QMetaObject* metaObject) const;
    bool isMemberOfClass(const QMetaObject* metaObject) const;
    bool inherits(const char* className) const; // hides QObject::inherits on purpose
    bool conformsToProtocol(const char* interfaceId) const; // a Q_DECLARE_INTERFACE id
    size_t hash() const;
    QString description() const;
    QString debugDescription() const;

private:
    static QMetaMethod findMethod(QObject* target, const char* name, const QList<QMetaType>& arguments,
                                  QMetaType result);

    QPointer<QObject> m_target;
};
