#pragma once
// Property observation that delivers the current value at registration, then
// every change, on the context object's thread (the main thread for controllers).
#include <QObject>

template <class Object, class Value, class Signal, class Handler>
QMetaObject::Connection observe(Object* object, Value (Object::*getter)() const, Signal notify,
                                const QObject* context, Handler handler)
{
    handler((object->*getter)());
    return QObject::connect(object, notify, context, [object, getter, handler] { handler((object->*getter)()); });
}
