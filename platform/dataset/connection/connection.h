#pragma once
// A connection: something datasets open through (a database), with connect and disconnect events
// and the list of datasets registered as its clients.
#include <functional>
#include <vector>

#include "platform/dataset/classes/component.h"

namespace platform {

class TDataSet;

class TCustomConnection : public TComponent {
public:
    using TNotifyEvent = std::function<void(TCustomConnection&)>;
    explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
    // A concrete connection disconnects in its own destructor.
    ~TCustomConnection() override;

    bool Connected() { return GetConnected(); }
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
    TDataSet* DataSets(int index) const;
    void RegisterClient(TDataSet* dataSet);
    void UnRegisterClient(TDataSet* dataSet);

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() = 0;

private:
    std::vector<TDataSet*> FDataSets;
};

}  // namespace platform
