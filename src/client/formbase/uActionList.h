#pragma once

#include <QAction>
#include <QObject>

// A form's list of commands: its QAction children, named as the actions
// table names them. Rights apply to a list whose Tag is 0.
class TActionList : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    TActionList(const QString& name, int tag, QObject* owner) : QObject(owner), m_Tag(tag) {
        setObjectName(name);
    }

    int Tag() const { return m_Tag; }
    void SetTag(int tag) { m_Tag = tag; }

    QAction* AddAction(const QString& name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        return action;
    }
    QList<QAction*> Actions() const { return findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly); }

private:
    int m_Tag;
};
