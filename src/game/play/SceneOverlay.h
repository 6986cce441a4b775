// What a mini-game scene keeps for its game: objects it owns and overlays it draws after the play
// objects. Deleted through the base with the scene.
#pragma once

class SceneObject
{
  public:
    virtual ~SceneObject() = default;
};

class SceneOverlay : public SceneObject
{
  public:
    virtual void Draw() = 0;
};
