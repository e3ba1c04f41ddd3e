/*
 * Looks up methods on a weakly held object by name and exact types, and answers identity questions
 * on its behalf. Each query first reads the QPointer and falls back to a null, false, zero or
 * "(null)" answer once the target is destroyed. invoke(), call() and respondsToSelector() share
 * findMethod(), so they agree on what counts as a match.
 */
#include "ZRWeakProxy.h"

#include <QDebug>
#include <QHash>

ZRWeakProxy* ZRWeakProxy::proxyWithTarget(QObject* target, QObject* parent)
{
    return new ZRWeakProxy(target, parent);
}

ZRWeakProxy::ZRWeakProxy(QObject* target, QObject* parent)
    : QObject(parent)
    , m_target(target)
{
}

// Types must be identical, with no conversion: an int argument does not find a method taking a
// double. An invalid `result` accepts any return type, which is how invoke() ignores results. The
// caller checks isValid(), since no match gives an empty QMetaMethod.
QMetaMethod ZRWeakProxy::findMethod(QObject* target, const char* name, const QList<QMetaType>& arguments,
                                    QMetaType result)
{
    // The method description is asked of the target: same name, same argument types,
    // and a result of the wanted type when one is wanted. Anything looser could pass
    // arguments of the wrong type.
    const QMetaObject* meta = target->metaObject();
    // Inherited methods have the lower indexes, so counting down finds a redeclaration in a
    // derived class before the base version.
    for (int i = meta->methodCount() - 1; i >= 0; --i) { // most derived first
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal || m.methodType() == QMetaMethod::Constructor || m.name() != name
            || m.parameterCount() != arguments.size())
            continue;
        bool same = true;
        for (int p = 0; p < arguments.size() && same; ++p)
            same = m.parameterMetaType(p) == arguments[p];
        if (same && result.isValid())
            same = m.returnMetaType() == result;
        if (same)
            return m;
    }
    return {};
}

bool ZRWeakProxy::respondsToSelector(const char* method) const
{
    QObject* strong = m_target.data();
    return strong && findMethod(strong, method, {}, QMetaType()).isValid();
}

const QMetaObject* ZRWeakProxy::metaClass() const
{
    QObject* strong = m_target.data();
    return strong ? strong->metaObject() : nullptr;
}

// Null also for a target whose class is QObject itself, as that has no superclass.
const QMetaObject* ZRWeakProxy::superclass() const
{
    const QMetaObject* meta = metaClass();
    return meta ? meta->superClass() : nullptr;
}

// The result can be a null pointer, so check it before building a string from it.
const char* ZRWeakProxy::className() const
{
    const QMetaObject* meta = metaClass();
    return meta ? meta->className() : nullptr;
}

bool ZRWeakProxy::isKindOfClass(const QMetaObject* metaObject) const
{
    const QMetaObject* meta = metaClass();
    return meta && metaObject && meta->inherits(metaObject);
}

// Exact class only: a subclass instance fails here but passes isKindOfClass().
bool ZRWeakProxy::isMemberOfClass(const QMetaObject* metaObject) const
{
    const QMetaObject* meta = metaClass();
    return meta && metaObject && meta == metaObject;
}

bool ZRWeakProxy::inherits(const char* className) const
{
    QObject* strong = m_target.data();
    return strong && strong->inherits(className);
}

bool ZRWeakProxy::conformsToProtocol(const char* interfaceId) const
{
    QObject* strong = m_target.data();
    return strong && interfaceId && strong->qt_metacast(interfaceId) != nullptr;
}

// Derived from the target's address, so two proxies of one object hash alike. The value drops to 0
// when the target is destroyed, so it is not stable as a long-lived key.
size_t ZRWeakProxy::hash() const
{
    QObject* strong = m_target.data();
    return strong ? qHash(quintptr(strong)) : 0;
}

QString ZRWeakProxy::description() const
{
    QObject* strong = m_target.data();
    if (!strong)
        return QStringLiteral("(null)");
    QString text;
    // Streaming a QObject pointer writes its class name, address and, when set, object name.
    QDebug(&text).nospace() << strong;
    return text;
}

QString ZRWeakProxy::debugDescription() const
{
    return description();
}
