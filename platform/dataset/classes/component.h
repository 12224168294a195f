#pragma once
// Components: objects with an owner that frees them, a name, a state (loading, destroying) and
// notifications when a component joins or leaves its owner or when an observed component goes away.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/exceptions.h"

namespace platform {

enum class TOperation { opInsert, opRemove };

// Bits of TComponent::ComponentState.
constexpr uint32_t csLoading = 1;
constexpr uint32_t csDestroying = 2;

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    // Raises "A component named %s already exists" when a sibling of the same owner has the name.
    virtual void SetName(const std::string& value);

    size_t ComponentCount() const { return FComponents.size(); }
    TComponent* Components(size_t index) const { return FComponents.at(index); }
    TComponent* FindComponent(const std::string& name) const;

    uint32_t ComponentState() const { return FComponentState; }
    bool Destroying() const { return (FComponentState & csDestroying) != 0; }
    void SetLoading(bool value);

    // Asks `component` to call Notification(this, opRemove) when it is destroyed, and the reverse.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // Called for every component that joins or leaves this one's owned list, and for observed
    // components that are destroyed.
    virtual void Notification(TComponent* component, TOperation operation);
    // Called from the destructor of the most-derived class: marks the component as being destroyed
    // and tells observers and the owner's components that it goes, while the object is still whole.
    void BeginDestroy();

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    uint32_t FComponentState = 0;
    bool FRemoveNotified = false;
};

}  // namespace platform
