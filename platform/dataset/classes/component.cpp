/*
 * Maintains the ownership tree and the observer links between components. A child joins its
 * owner's list in the constructor and leaves it in the destructor, and an owner deletes its
 * remaining children when it goes. Observer links are stored at both ends, so whichever component
 * dies first can take itself out of the other's list.
 */
#include "platform/dataset/classes/component.h"

#include <algorithm>

#include "platform/runtime/same_text.h"

namespace platform {

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->Insert(this);
}

TComponent::~TComponent() {
    // Does nothing if a derived destructor has already announced the removal: FRemoveNotified lets
    // the announcement run once.
    BeginDestroy();
    // Owned components go last-first; each removes itself from the list.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        delete c;
        if (!FComponents.empty() && FComponents.back() == c) FComponents.pop_back();
    }
    if (FOwner) {
        auto& list = FOwner->FComponents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FOwner = nullptr;
    }
}

void TComponent::BeginDestroy() {
    if (FRemoveNotified) return;
    FRemoveNotified = true;
    FComponentState |= csDestroying;
    // Observers first, then the owner and its components.
    while (!FFreeNotifies.empty()) {
        TComponent* c = FFreeNotifies.back();
        // The link is cut at both ends before the call, and the loop looks at the list afresh on
        // each pass, so a handler may change the links.
        FFreeNotifies.pop_back();
        auto& theirs = c->FFreeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        c->Notification(this, TOperation::opRemove);
    }
    if (FOwner) {
        TComponent* owner = FOwner;
        owner->Notification(this, TOperation::opRemove);
        // Uses an index and reads the size again on each pass, because a Notification override may
        // change the owner's list.
        for (size_t i = 0; i < owner->FComponents.size(); ++i) {
            TComponent* sibling = owner->FComponents[i];
            if (sibling != this) sibling->Notification(this, TOperation::opRemove);
        }
    }
}

void TComponent::SetName(const std::string& value) {
    if (value == FName) return;
    // An empty name skips the check, so several siblings may stay unnamed.
    if (FOwner && !value.empty()) {
        for (TComponent* c : FOwner->FComponents)
            if (c != this && SameText(c->FName, value))
                throw EDatabaseError("A component named " + value + " already exists");
    }
    FName = value;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : FComponents)
        if (SameText(c->FName, name)) return c;
    return nullptr;
}

void TComponent::SetLoading(bool value) {
    if (value)
        FComponentState |= csLoading;
    else
        FComponentState &= ~csLoading;
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto& theirs = component->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& theirs = component->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Insert(TComponent* component) {
    FComponents.push_back(component);
    // Set before the notifications so that receivers already see the owner. Siblings are told
    // first, the owner last. When this runs from the TComponent constructor, the derived part of
    // the new component does not exist yet.
    component->FOwner = this;
    for (TComponent* c : FComponents)
        if (c != component) c->Notification(component, TOperation::opInsert);
    Notification(component, TOperation::opInsert);
}

void TComponent::Remove(TComponent* component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
    component->FOwner = nullptr;
}

}  // namespace platform
