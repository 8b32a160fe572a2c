#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include "Quarry/Inbox/LeadInboxExport.h"
#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"

namespace quarry {

// The inbox's models as QML types, so that its views declare what they are handed and read its
// enumerations. They live in the core library, which has no QML; the app makes them, QML only
// names them.
struct LeadInboxViewModelForeign {
    Q_GADGET
    QML_FOREIGN(quarry::LeadInboxViewModel)
    QML_NAMED_ELEMENT(LeadInboxViewModel)
    QML_UNCREATABLE("The app makes the inbox's model.")
};

struct LeadInboxRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(quarry::LeadInboxRowsModel)
    QML_NAMED_ELEMENT(LeadInboxRowsModel)
    QML_UNCREATABLE("The inbox's model makes its rows.")
};

struct LeadInboxExportForeign {
    Q_GADGET
    QML_FOREIGN(quarry::LeadInboxExport)
    QML_NAMED_ELEMENT(LeadInboxExport)
    QML_UNCREATABLE("The inbox's model makes its export.")
};

} // namespace quarry
