// Linking a node just made from a world file record.
#pragma once

class CFWorldNode;
class Sector;

// Links the node under its parent (null: last in the sector's root ring) and into the sector, as
// LinkAsChild and LinkAsSibling do, but a node without behaviours is not filed in the sector's rings: the
// reader files it once its record is read (where it would land last in its ring either way).
void LinkReadNode(CFWorldNode* node, Sector* sector, CFWorldNode* parent);
