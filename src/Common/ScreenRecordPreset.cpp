/*
 * Takes the strings by value and moves them into the members, which saves a second copy of each.
 */
#include "ScreenRecordPreset.h"

ScreenRecordPreset::ScreenRecordPreset(quint32 displayId, QString name, ScreenRecordPresetType type,
                                       QString capturePreset, QSizeF outputSize)
    : m_displayId(displayId)
    , m_name(std::move(name))
    , m_type(type)
    , m_capturePreset(std::move(capturePreset))
    , m_outputSize(outputSize)
{
}
