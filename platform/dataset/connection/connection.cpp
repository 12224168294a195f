/*
 * Opens and closes a connection around the virtual DoConnect and DoDisconnect, and keeps the
 * client dataset list as plain pointers that it does not own.
 */
#include "platform/dataset/connection/connection.h"

#include <algorithm>

#include "platform/dataset/classes/collection.h"

namespace platform {

TCustomConnection::~TCustomConnection() = default;

// Asking for the state already reported by GetConnected does nothing; a throw from DoConnect or
// DoDisconnect skips the After event.
void TCustomConnection::SetConnected(bool value) {
    if (value == GetConnected()) return;
    if (value) {
        if (BeforeConnect && !Destroying()) BeforeConnect(*this);
        DoConnect();
        if (AfterConnect && !Destroying()) AfterConnect(*this);
    } else {
        if (BeforeDisconnect && !Destroying()) BeforeDisconnect(*this);
        DoDisconnect();
        if (AfterDisconnect && !Destroying()) AfterDisconnect(*this);
    }
}

TDataSet* TCustomConnection::DataSets(int index) const {
    if (index < 0 || index >= DataSetCount()) ListIndexError(index);
    return FDataSets[static_cast<size_t>(index)];
}

// A second registration is ignored, so one entry exists per dataset.
void TCustomConnection::RegisterClient(TDataSet* dataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) FDataSets.push_back(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

}  // namespace platform
