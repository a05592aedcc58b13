/*
 * Builds an item from its pool's settings and hands it out only when its connection could be
 * opened.
 */
#include "uADOConnectionItem.h"

#include "uADOConnectionCollect.h"
#include "uADOConnectionPool.h"

std::unique_ptr<TADOConnectionItem> TADOConnectionItem::Create(TADOConnectionCollect* owner, TDbStatus& why) {
    std::unique_ptr<TADOConnectionItem> item(new TADOConnectionItem(owner, owner->Owner()->Settings()));
    why = item->m_Connection.Open();
    if (!why) return nullptr;
    return item;
}
