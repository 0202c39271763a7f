// Objects: everything in a scene that acts on its own is an object of a registered type. A
// type has a message handler, a base type and a pool of fixed-size objects; every object
// starts with the VxObject header. This module keeps the type registry, one global list of
// objects (newest first), the two update lists that receive the per-frame update, and the
// delivery of messages along the chain of base types: ordinary messages from the object's own
// type towards the root, system messages (0x800000 and up) from the root down.
#pragma once
#include <cstddef>
#include <cstdint>

// A link of a circular doubly linked list; a list's head is a link of its own, pointing to
// itself while the list is empty.
struct VxObjectLink {
  VxObjectLink* next;
  VxObjectLink* prev;
};

struct VxObject {
  uint32_t type;
  uint32_t flags;       // the type's flags, copied at creation; bit 31 is the camera mark
  VxObjectLink all;     // global list (camera objects: the camera list)
  VxObjectLink update;  // update list; both null while in none
};

// Message arguments are pointer-sized: many carry the address of a record.
using VxObjectHandler = uint32_t (*)(VxObject* object, uint32_t message, uintptr_t arg1,
                                     uintptr_t arg2);

// Type flags.
enum : uint32_t {
  vxOBJTYPEF_UPDATE_ALWAYS = 1,
  vxOBJTYPEF_UPDATE_WHEN_SEEN = 2,
  vxOBJTYPEF_CAMERA_RENDER = 0x100,
  vxOBJTYPEF_DESTROY_LAST = 0x20000,
  vxOBJTYPEF_SELF_ALLOCATED = 0x40000,
};
constexpr uint32_t vxOBJECT_CAMERA_MARK = 0x80000000u;

// Messages of the engine. Ids from vxOBJMSG_SYSTEM up are system messages.
enum : uint32_t {
  vxOBJMSG_RENDER = 3,
  vxOBJMSG_DESTROY = 4,
  vxOBJMSG_CAMERA_ENTER = 5,
  vxOBJMSG_CAMERA_LEAVE = 6,
  vxOBJMSG_ADD_TO_WORLD = 7,
  vxOBJMSG_WORLD_MOVED = 8,
  vxOBJMSG_CAMERA_TRANSFORM = 10,
  vxOBJMSG_PREPARE_RENDER = 12,
  vxOBJMSG_CAMERA_SET_VIEWPORT = 100,
  vxOBJMSG_LANDSCAPE_PLACE = 256,
  vxOBJMSG_LANDSCAPE_COLLECT = 257,
  vxOBJMSG_LANDSCAPE_FOR_BOX = 261,
  vxOBJMSG_LANDSCAPE_FOR_ALL = 262,
  vxOBJMSG_CAMERA_PRE_WORLD = 265,
  vxOBJMSG_CAMERA_POST_WORLD = 266,
  vxOBJMSG_CAMERA_POST_SELF = 267,
  vxOBJMSG_PVS_LOAD = 480,
  vxOBJMSG_SYSTEM = 0x800000,
  vxOBJMSG_CREATE = 0x800001,
  vxOBJMSG_UPDATE = 0x800002,
  vxOBJMSG_POST_LOAD = 0x800003,
};

// A handler's answer to vxOBJMSG_CREATE that refuses the object.
constexpr uint32_t vxOBJECT_CREATE_FAILED = 2;

struct VxObjectType {
  uint32_t id;
  uint32_t base;
  uint32_t flags;
  VxObjectHandler handler;
  uint32_t size;  // 0: the handler allocates its objects
  struct VxMemManager* pool;
};

// Update-list modes: bit 1 picks the list, bit 0 set puts the object last.
enum : uint32_t {
  vxOBJUPDATE_FIRST_OF_0 = 0,
  vxOBJUPDATE_LAST_OF_0 = 1,
  vxOBJUPDATE_FIRST_OF_1 = 2,
  vxOBJUPDATE_LAST_OF_1 = 3,
};

// The registry with the root type (id 0), then the world object (1) and the collidable
// object (2).
int VxObjectSystemOpen();
// Destroys every object left in the global list, then the pools and the registry.
void VxObjectSystemClose();
int VxObjectSystemIsOpen();

// Appends a type (base: the root type) and writes its id. An object size of 0 or the
// self-allocating flag makes a type without pool. 0 when the handler is null, the size is
// smaller than the header, or the registry or the pool cannot be made.
int VxObjectRegisterType(uint32_t* typeId, VxObjectHandler handler, uint32_t objectSize,
                         uint32_t typeFlags, uint32_t objectsPerBlock);
// 0 for an unknown type or base, or a base whose chain leads back to the type.
int VxObjectSetBaseType(uint32_t type, uint32_t baseType);
uint32_t VxObjectGetRootTypeId();
// The registered record, or null.
const VxObjectType* VxObjectGetType(uint32_t type);
uint32_t VxObjectGetTypeCount();
int VxObjectIsOfType(const VxObject* object, uint32_t type);

uint32_t VxObjectSend(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
VxObject* VxObjectCreate(uint32_t type, uintptr_t arg1, uintptr_t arg2);
void VxObjectDestroy(VxObject* object);
void VxObjectDestroyAll();
// Number of objects in the global list.
uint32_t VxObjectGetCount();

// Walks of the global list, newest first. Callback answers: 2 go on, 3 stop (the walk answers
// 0), anything else stop (1). A callback may destroy any object; objects created during the
// walk are not visited.
int VxObjectForAll(uint32_t (*callback)(VxObject* object, void* user), void* user);
int VxObjectForAllEx(uint32_t (*callback)(VxObject* object, void* a, void* b), void* a, void* b);

// 0 (and a report) when the object is already in an update list.
int VxObjectAddToUpdateList(VxObject* object, uint32_t mode);
// 1 when the object was in an update list.
int VxObjectRemoveFromUpdateList(VxObject* object);
// The update list's objects in update order, for checks: up to max into out; the count.
uint32_t VxObjectGetUpdateList(uint32_t list, VxObject** out, uint32_t max);
// Cameras, animated material features, update list 0, update list 1, moved clumps.
void VxObjectUpdateAll();

// Camera lists: switched on by the open, off by the close.
int VxObjectCameraListsEnabled();

// The runtime's modules above this one plug in here while they are open (null: nothing).
struct VxObjectRuntimeHooks {
  void (*updateCameras)();                      // first step of the update
  void (*removeFromCameras)(VxObject* object);  // before an object's destroy message
  void (*movedClumpsUpdate)();                  // last step of the update
  void (*destroyAllBegin)();                    // ties to bulk mode
  void (*destroyAllEnd)();                      // the tie pool emptied at once
};
// Each non-null field replaces the installed one; VxObjectClearRuntimeHooks removes those
// equal to the given fields.
void VxObjectSetRuntimeHooks(const VxObjectRuntimeHooks* hooks);
void VxObjectClearRuntimeHooks(const VxObjectRuntimeHooks* hooks);

// The runtime's own lists of objects (the camera list) through the same links as the global
// list, so that walks stay safe when objects leave during them.
void VxObjectListInit(VxObjectLink* head);
void VxObjectListInsertHead(VxObjectLink* head, VxObjectLink* link);
void VxObjectListInsertTail(VxObjectLink* head, VxObjectLink* link);
void VxObjectListRemove(VxObjectLink* link);
// Calls visit for each link from the head; visit answers 1 to go on, 0 to stop (then 0).
int VxObjectListWalk(VxObjectLink* head, int (*visit)(VxObjectLink* link, void* user), void* user);
inline VxObject* VxObjectFromLink(VxObjectLink* link) {
  return reinterpret_cast<VxObject*>(reinterpret_cast<uint8_t*>(link) - offsetof(VxObject, all));
}
// The global list's head (camera objects move from it to the camera list).
VxObjectLink* VxObjectGetGlobalList();
