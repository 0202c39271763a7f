// Walks over the graphics modules' lists (cameras, lights, splines, materials, textures) and a
// clump's frames: the answers a walk callback gives, and the one loop they all run.
#pragma once

// Walk callback answers.
enum : int { vxWALK_STOP = 1, vxWALK_CONTINUE = 2, vxWALK_ABORT = 3 };

// Visits the items of a list in order until ends(answer) holds for an answer, and gives that
// answer, or vxWALK_CONTINUE once every item was visited. Each item's successor is read before
// its visit, so a visit may destroy its own item.
template <typename T, typename Visit, typename Ends>
int VxWalkList(T* first, T* T::*next, Visit visit, Ends ends) {
  for (T* item = first; item;) {
    T* following = item->*next;
    const int answer = visit(item);
    if (ends(answer)) return answer;
    item = following;
  }
  return vxWALK_CONTINUE;
}

// The ForAll form of the frame lists: vxWALK_STOP ends the walk (1), vxWALK_ABORT too (0), any
// other answer goes on; 1 at the end.
template <typename T, typename Visit>
int VxWalkFrameList(T* first, T* T::*next, Visit visit) {
  const int answer =
      VxWalkList(first, next, visit, [](int a) { return a == vxWALK_STOP || a == vxWALK_ABORT; });
  return answer == vxWALK_ABORT ? 0 : 1;
}
