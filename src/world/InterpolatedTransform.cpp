// Following transforms: the interpolated transform's counted references and the facing holder.
#include "world/InterpolatedTransform.h"

#include "kernel/qmMatrix.h"

namespace
{

void Take(Transform* t)
{
    if (t)
        t->AddRef(0);
}

// Clears the pointer, so a second Drop on it does nothing.
void Drop(Transform*& t)
{
    if (t)
        t->Release(0);
    t = nullptr;
}

} // namespace

uint16_t Transform::SetMatrixKeepScale(const Matrix44& rotationMatrix, const Matrix44& matrix)
{
    Matrix44 m;
    qmMatMultiplyAffine(m, matrix, rotationMatrix);
    // SetMatrix may set scale from the product, so the old scale is restored and only position and
    // rotation come from m.
    Vec4 kept = scale;
    uint16_t result = SetMatrix(m);
    scale = kept;
    return result;
}

InterpolatedTransform::InterpolatedTransform(Transform* s, Transform* t, uint16_t f)
{
    Init(f, nullptr, nullptr); // flags | 0x800, identity, counts 1
    source = s;
    target = t;
    Take(source);
    Take(target);
}

InterpolatedTransform::~InterpolatedTransform()
{
    Drop(source);
    Drop(target);
}

Transform* InterpolatedTransform::Clone(Transform* into, const AllocDesc* desc)
{
    // With no target given, a new interpolated transform with flags 0x2 and nothing followed is
    // made.
    if (!into)
        into = new (desc) InterpolatedTransform(nullptr, nullptr, 0x2);
    if (!into)
        return nullptr;
    CopyPartsTo(*into);
    // A target of another class gets only the copied parts. Taking before dropping keeps a
    // transform that the copy already follows from reaching zero references in between.
    if (auto* copy = dynamic_cast<InterpolatedTransform*>(into)) {
        Take(source);
        Take(target);
        Drop(copy->source);
        Drop(copy->target);
        copy->source = source;
        copy->target = target;
        copy->blend = blend;
    }
    return into;
}

TransformHolder::~TransformHolder()
{
    Drop(source);
    Drop(target);
}

void TransformHolder::SetSource(Transform* t)
{
    // Take comes before Drop, so setting the current transform again cannot free it.
    Take(t);
    Drop(source);
    source = t;
}

void TransformHolder::SetTarget(Transform* t)
{
    Take(t);
    Drop(target);
    target = t;
}

void TransformHolder::Update()
{
    if (!target)
        return;
    // Source and target being the same transform means it is copied as it is, not faced toward
    // itself.
    if (source == target) {
        CopyFrom(*target);
        return;
    }
    if (source)
        SetPositionFacing(source->position, target->position, roll);
    else
        SetFacing(target->position, roll);
}
