#pragma once

#include "platform/LoginItem.h"

#include <QString>

/// Launch at login through the XDG autostart entry $XDG_CONFIG_HOME/autostart/murmelquill.desktop,
/// whose Exec starts this binary with no arguments.
class XdgAutostartLoginItem : public LoginItem
{
public:
    /// An entry that starts `program`; empty: this process's own binary.
    explicit XdgAutostartLoginItem(QString program = {});

    /// Enabled while the entry exists and is neither hidden nor switched off.
    Status status() override;
    /// Writes the entry atomically, replacing any earlier one.
    void registerItem() override;
    /// Removes the entry; nothing to do when there is none.
    void unregisterItem() override;

    static QString entryPath();
    /// The entry's whole text for `program`.
    static QByteArray entryText(const QString &program);
    /// `program` as the Exec value: one quoted argument by the Desktop Entry rules, so any
    /// path (blanks, quotes, "$", backticks, backslashes, "%") names exactly this file; a
    /// path with "%" is started by /bin/sh as its $0.
    static QString execValue(const QString &program);

private:
    QString m_program;
};
