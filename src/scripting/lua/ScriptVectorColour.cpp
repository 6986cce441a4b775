// Vector3 and Colour for scripts: constructors, attributes, operators, indexers and methods.
#include "scripting/lua/ScriptVectorColour.h"

#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptError.h"

#include <cmath>
#include <cstdio>

extern "C"
{
#include <lua.h>
}

using tarsktech::maths::Vector3;

namespace
{
// Parameter descriptors: the kind of Lua value, the script type for objects (-1 for plain values)
// and a C++ type text. Self forms take the vector as a pointer, operand forms as a reference.
constexpr ScriptParamSpec kSelf{ScriptParam::Pointer, SCRIPT_TYPE_VECTOR3, "tarsktech::maths::Vector3 *"};
constexpr ScriptParamSpec kSelfConst{ScriptParam::Pointer, SCRIPT_TYPE_VECTOR3,
                                     "tarsktech::maths::Vector3 const *"};
constexpr ScriptParamSpec kOperand{ScriptParam::Reference, SCRIPT_TYPE_VECTOR3,
                                   "tarsktech::maths::Vector3 const &"};
constexpr ScriptParamSpec kOther{ScriptParam::Reference, SCRIPT_TYPE_VECTOR3, "tarsktech::maths::Vector3 &"};
// kScalar and kFloat both read a Lua number and differ only in the type text shown.
constexpr ScriptParamSpec kScalar{ScriptParam::Number, -1, "float const &"};
constexpr ScriptParamSpec kFloat{ScriptParam::Number, -1, "float"};
constexpr ScriptParamSpec kIndex{ScriptParam::Int, -1, "int"};
constexpr ScriptParamSpec kColour{ScriptParam::Pointer, SCRIPT_TYPE_COLOUR, "TFColour *"};
constexpr ScriptParamSpec kColourConst{ScriptParam::Pointer, SCRIPT_TYPE_COLOUR, "TFColour const *"};
constexpr ScriptParamSpec kByte{ScriptParam::UChar, -1, "uchar"};

// The converted object for argument i; the work functions test argument 0 for null before use.
Vector3* V(const ScriptArgs& a, int i)
{
    return static_cast<Vector3*>(a.object[i]);
}

// Arguments arrive as doubles and are narrowed to float here, so 0.1 becomes the nearest float.
float F(const ScriptArgs& a, int i)
{
    return float(a.number[i]);
}

// Pushes a new owned copy of v and gives 1, the count of Lua results each work function returns.
int Result(lua_State* state, const Vector3& v)
{
    PushVector3(state, v);
    return 1;
}

int Number(lua_State* state, float value)
{
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

Vector3 Scaled(const Vector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s};
}

float SquaredLength(const Vector3& v)
{
    float sum = v.x * v.x;
    sum += v.y * v.y;
    sum += v.z * v.z;
    return sum;
}

// Work functions take the vector as argument 0; a nil one is reported with the operation's message.
#define VEC_SELF(message)                                                                                    \
    Vector3* a = V(args, 0);                                                                                 \
    if (!ScriptErrorCheck(a != nullptr, message))                                                            \
    return 0

// VEC_SELF declares a from argument 0, and when it is null records the message and returns 0
// results.
int Add(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector + : Left vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {a->x + b.x, a->y + b.y, a->z + b.z});
}
int Sub(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector - : Left vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {a->x - b.x, a->y - b.y, a->z - b.z});
}
// Component-wise, neither dot nor cross: (1,2,3) * (2,2,2) gives (2,4,6).
int MulVector(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector * : Left vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {a->x * b.x, a->y * b.y, a->z * b.z});
}
int MulScalar(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector * : Left vector is nil");
    return Result(s, Scaled(*a, F(args, 1)));
}
int DivVector(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector / : Left vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {a->x / b.x, a->y / b.y, a->z / b.z});
}
// Multiplies by the reciprocal, so v / 4 scales by 0.25.
int DivScalar(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector / : Left vector is nil");
    return Result(s, Scaled(*a, 1.0f / F(args, 1)));
}
int Negate(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector - : vector is nil");
    return Result(s, {-a->x, -a->y, -a->z});
}
// Indices are 1-based as in Lua: 1, 2 and 3 read x, y and z.
int GetItem(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector read: vector is nil");
    const int32_t index = args.integer[1];
    // One unsigned compare covers both ends: 0 minus 1 wraps to 0xFFFFFFFF and fails, as does any
    // negative, while 1 to 3 give 0 to 2.
    if (!ScriptErrorCheck(uint32_t(index) - 1u < 3u, "Vector read index %d is out of range (1 to 3)", index))
        return 0;
    // Relies on x, y and z lying consecutively as declared.
    const float* components = &a->x;
    return Number(s, components[index - 1]);
}
// Writes in place into the vector argument 0 points at, and gives no Lua results.
int SetItem(lua_State*, const ScriptArgs& args)
{
    VEC_SELF("Vector write: vector is nil");
    const int32_t index = args.integer[1];
    if (!ScriptErrorCheck(uint32_t(index) - 1u < 3u, "Vector write index %d is out of range (1 to 3)", index))
        return 0;
    float* components = &a->x;
    components[index - 1] = F(args, 2);
    return 0;
}
int ToString(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector tostring: vector is nil");
    // The buffer is reused by every call; lua_pushstring copies the text before the next call
    // overwrites it. (1, 0.5, 0) prints as Vector(1,0.5,0).
    static char text[255];
    std::snprintf(text, sizeof text, "Vector(%g,%g,%g)", double(a->x), double(a->y), double(a->z));
    lua_pushstring(s, text);
    return 1;
}
// The copy is a separate owned vector, so later writes to it leave the original unchanged.
int Copy(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Copy: vector is nil");
    return Result(s, *a);
}
// (1,2,3) and (4,5,6) give 4 + 10 + 18 = 32.
int Dot(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Dot: First vector is nil");
    const Vector3& b = *V(args, 1);
    float sum = a->x * b.x;
    sum += a->y * b.y;
    sum += a->z * b.z;
    return Number(s, sum);
}
float SquaredDistanceOf(const Vector3& a, const Vector3& b)
{
    return SquaredLength({b.x - a.x, b.y - a.y, b.z - a.z});
}
// The square root of SquaredDistanceOf: (0,0,0) to (3,4,0) gives 5.
int Distance(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Distance: First vector is nil");
    return Number(s, std::sqrt(SquaredDistanceOf(*a, *V(args, 1))));
}
// Skips the square root; compare it against a squared radius.
int SquaredDistance(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector SquaredDistance: First vector is nil");
    return Number(s, SquaredDistanceOf(*a, *V(args, 1)));
}
int Abs(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Abs: vector is nil");
    return Result(s, {std::fabs(a->x), std::fabs(a->y), std::fabs(a->z)});
}
int Length(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Length: vector is nil");
    return Number(s, std::sqrt(SquaredLength(*a)));
}
int SquaredLengthOf(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector SquaredLength: vector is nil");
    return Number(s, SquaredLength(*a));
}
// The 1e-37 added to the length keeps the divisor non-zero: a zero vector scales by 1e37 and stays
// (0,0,0), while (3,0,4) with length 5 gives (0.6,0,0.8).
int Normalize(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Normalize: vector is nil");
    return Result(s, Scaled(*a, 1.0f / (std::sqrt(SquaredLength(*a)) + 1e-37f)));
}
// Picks by the sign of the difference: Lower(3,5) gives 3 and Upper(3,5) gives 5. When either is
// not-a-number the test fails and both return a.
float Lower(float a, float b)
{
    return a - b >= 0.0f ? b : a;
}
float Upper(float a, float b)
{
    return b - a >= 0.0f ? b : a;
}
// Per component, so (1,5,0) and (3,2,0) give (1,2,0), and Max gives (3,5,0).
int Min(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Min: First vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {Lower(a->x, b.x), Lower(a->y, b.y), Lower(a->z, b.z)});
}
int Max(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Max: First vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {Upper(a->x, b.x), Upper(a->y, b.y), Upper(a->z, b.z)});
}
// Halfway point: (0,0,0) and (2,4,6) give (1,2,3).
int Mid(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Mid: First vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, Scaled({a->x + b.x, a->y + b.y, a->z + b.z}, 0.5f));
}
// a × b: (1,0,0) × (0,1,0) gives (0,0,1); swapping the operands flips the sign.
int Cross(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Cross: First vector is nil");
    const Vector3& b = *V(args, 1);
    return Result(s, {a->y * b.z - a->z * b.y, a->z * b.x - a->x * b.z, a->x * b.y - a->y * b.x});
}
// Angle in radians about the x axis: (0,1,0) by pi/2 gives (0,0,1), up to rounding.
int RotateX(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector RotateX: vector is nil");
    const float c = std::cos(F(args, 1)), n = std::sin(F(args, 1));
    return Result(s, {a->x, c * a->y - n * a->z, n * a->y + c * a->z});
}
// About the y axis: (1,0,0) by pi/2 gives (0,0,-1).
int RotateY(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector RotateY: vector is nil");
    const float c = std::cos(F(args, 1)), n = std::sin(F(args, 1));
    return Result(s, {c * a->x + n * a->z, a->y, c * a->z - n * a->x});
}
// About the z axis: (1,0,0) by pi/2 gives (0,1,0).
int RotateZ(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector RotateZ: vector is nil");
    const float c = std::cos(F(args, 1)), n = std::sin(F(args, 1));
    return Result(s, {c * a->x - n * a->y, n * a->x + c * a->y, a->z});
}
// t is not clamped: t=0 gives a, t=1 gives b, and t=2 extrapolates to 2b - a.
int Lerp(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector Lerp: First vector is nil");
    const Vector3& b = *V(args, 1);
    const float t = F(args, 2);
    return Result(s, {a->x + (b.x - a->x) * t, a->y + (b.y - a->y) * t, a->z + (b.z - a->z) * t});
}
// Raises the length to minimum or lowers it to maximum by scaling along the vector. The maximum
// test uses the original length and runs last, so it decides when both apply. (3,4,0) with minimum
// 1 and maximum 2 has length 5, passes the minimum, fails the maximum and scales by 2/5 to
// (1.2,1.6,0).
int ClampLength(lua_State* s, const ScriptArgs& args)
{
    VEC_SELF("Vector ClampLength: vector is nil");
    const float minimum = F(args, 1), maximum = F(args, 2);
    const float l2 = SquaredLength(*a);
    const float l = std::sqrt(l2);
    Vector3 result = l2 - minimum * minimum >= 0.0f ? *a : Scaled(*a, minimum / l);
    if (!(maximum * maximum - l2 >= 0.0f))
        result = Scaled(*a, maximum / l);
    return Result(s, result);
}
#undef VEC_SELF

// Component 0, 1, 2 indexes x, y, z as in GetItem; a nil vector gives no result and, unlike
// VEC_SELF, records no error.
template <int Component> int GetComponent(lua_State* s, const ScriptArgs& args)
{
    const Vector3* v = V(args, 0);
    return v ? Number(s, (&v->x)[Component]) : 0;
}
template <int Component> int SetComponent(lua_State*, const ScriptArgs& args)
{
    if (Vector3* v = V(args, 0))
        (&v->x)[Component] = F(args, 1);
    return 0;
}

// One function serves all four arities: Vector3(5) is (5,0,0) and Vector3() is (0,0,0).
int NewVector(lua_State* s, const ScriptArgs& args)
{
    Vector3 v;
    float* components = &v.x;
    for (int i = 0; i < 3; ++i)
        components[i] = float(args.number[i]); // the unused ones are 0
    return Result(s, v);
}

// Joins by literal concatenation: VEC("Dot") is "tarsktech::maths::Vector3::Dot".
#define VEC(member) "tarsktech::maths::Vector3::" member

// Signatures, named after their Lua names.
const ScriptSignature kAdd{VEC("operator +"), "Vector3___add", 2, {kSelf, kOperand}, Add};
const ScriptSignature kSub{VEC("operator -"), "Vector3___sub", 2, {kSelf, kOperand}, Sub};
const ScriptSignature kMulVector{VEC("operator *"), "Vector3___mul", 2, {kSelf, kOperand}, MulVector};
// Shares the Lua name Vector3___mul with kMulVector; the method table reaches both only through
// DispatchMul.
const ScriptSignature kMulScalar{VEC("operator *"), "Vector3___mul", 2, {kSelf, kScalar}, MulScalar};
const ScriptSignature kDivVector{VEC("operator /"), "Vector3___div", 2, {kSelf, kOperand}, DivVector};
const ScriptSignature kDivScalar{VEC("operator /"), "Vector3___div", 2, {kSelf, kScalar}, DivScalar};
// Lua hands unary minus the operand twice; the second is not looked at.
const ScriptSignature kUnm{VEC("operator -"), "Vector3___unm", 2, {kSelf, kSelf}, Negate};
// Self is read through the const pointer form, since reading does not change the vector.
const ScriptSignature kGetItem{VEC("__getitem__"), "Vector3___getitem", 2, {kSelfConst, kIndex}, GetItem};
const ScriptSignature kSetItem{VEC("__setitem__"), "Vector3___setitem", 3, {kSelf, kIndex, kFloat}, SetItem};
const ScriptSignature kToString{VEC("__str__"), "Vector3___tostring", 1, {kSelf}, ToString};
const ScriptSignature kCopy{VEC("Copy"), "Vector3_Copy", 1, {kSelf}, Copy};
const ScriptSignature kDot{VEC("Dot"), "Vector3_Dot", 2, {kSelf, kOther}, Dot};
const ScriptSignature kDistance{VEC("Distance"), "Vector3_Distance", 2, {kSelf, kOther}, Distance};
const ScriptSignature kSquaredDistance{
    VEC("SquaredDistance"), "Vector3_SquaredDistance", 2, {kSelf, kOther}, SquaredDistance};
const ScriptSignature kAbs{VEC("Abs"), "Vector3_Abs", 1, {kSelf}, Abs};
const ScriptSignature kLength{VEC("Length"), "Vector3_Length", 1, {kSelf}, Length};
const ScriptSignature kSquaredLength{
    VEC("SquaredLength"), "Vector3_SquaredLength", 1, {kSelf}, SquaredLengthOf};
const ScriptSignature kNormalize{VEC("Normalize"), "Vector3_Normalize", 1, {kSelf}, Normalize};
const ScriptSignature kMin{VEC("Min"), "Vector3_Min", 2, {kSelf, kOther}, Min};
const ScriptSignature kMax{VEC("Max"), "Vector3_Max", 2, {kSelf, kOther}, Max};
const ScriptSignature kMid{VEC("Mid"), "Vector3_Mid", 2, {kSelf, kOther}, Mid};
const ScriptSignature kCross{VEC("Cross"), "Vector3_Cross", 2, {kSelf, kOther}, Cross};
const ScriptSignature kRotateX{VEC("RotateX"), "Vector3_RotateX", 2, {kSelf, kFloat}, RotateX};
const ScriptSignature kRotateY{VEC("RotateY"), "Vector3_RotateY", 2, {kSelf, kFloat}, RotateY};
const ScriptSignature kRotateZ{VEC("RotateZ"), "Vector3_RotateZ", 2, {kSelf, kFloat}, RotateZ};
const ScriptSignature kLerp{VEC("Lerp"), "Vector3_Lerp", 3, {kSelf, kOther, kFloat}, Lerp};
const ScriptSignature kClampLength{
    VEC("ClampLength"), "Vector3_ClampLength", 3, {kSelf, kFloat, kFloat}, ClampLength};
const ScriptSignature kXGet{VEC("x"), "Vector3_x_get", 1, {kSelf}, GetComponent<0>};
const ScriptSignature kYGet{VEC("y"), "Vector3_y_get", 1, {kSelf}, GetComponent<1>};
const ScriptSignature kZGet{VEC("z"), "Vector3_z_get", 1, {kSelf}, GetComponent<2>};
const ScriptSignature kXSet{VEC("x"), "Vector3_x_set", 2, {kSelf, kFloat}, SetComponent<0>};
const ScriptSignature kYSet{VEC("y"), "Vector3_y_set", 2, {kSelf, kFloat}, SetComponent<1>};
const ScriptSignature kZSet{VEC("z"), "Vector3_z_set", 2, {kSelf, kFloat}, SetComponent<2>};
// Indexed by argument count: kNewVector[n] takes n floats.
const ScriptSignature kNewVector[4] = {
    {VEC("Vector3"), "new_Vector3", 0, {}, NewVector},
    {VEC("Vector3"), "new_Vector3", 1, {kFloat}, NewVector},
    {VEC("Vector3"), "new_Vector3", 2, {kFloat, kFloat}, NewVector},
    {VEC("Vector3"), "new_Vector3", 3, {kFloat, kFloat, kFloat}, NewVector},
};
#undef VEC

// candidates and prototypes are parallel, entry i of each describing the same overload, and
// prototypes ends with null.
int DispatchMul(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kMulVector, &kMulScalar};
    static const char* const prototypes[] = {
        "tarsktech::maths::Vector3::operator *(tarsktech::maths::Vector3 const &)",
        "tarsktech::maths::Vector3::operator *(float const &)", nullptr};
    return ScriptDispatch(s, candidates, 2, "Vector3___mul", prototypes);
}

int DispatchDiv(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kDivVector, &kDivScalar};
    static const char* const prototypes[] = {
        "tarsktech::maths::Vector3::operator /(tarsktech::maths::Vector3 const &)",
        "tarsktech::maths::Vector3::operator /(float const &)", nullptr};
    return ScriptDispatch(s, candidates, 2, "Vector3___div", prototypes);
}

int ConstructVector(lua_State* s)
{
    // Listed from most arguments to none, each matching its prototype line.
    static const ScriptSignature* const candidates[] = {&kNewVector[3], &kNewVector[2], &kNewVector[1],
                                                        &kNewVector[0]};
    static const char* const prototypes[] = {"tarsktech::maths::Vector3::Vector3(float,float,float)",
                                             "tarsktech::maths::Vector3::Vector3(float,float)",
                                             "tarsktech::maths::Vector3::Vector3(float)",
                                             "tarsktech::maths::Vector3::Vector3()", nullptr};
    return ScriptDispatch(s, candidates, 4, "new_Vector3", prototypes);
}

// Deletes with the same type that PushVector3 allocates with new.
void DestroyVector(void* object)
{
    delete static_cast<Vector3*>(object);
}

// Each entry gives either one signature or, for an overloaded operator, a dispatch function; the
// all-null entry ends the table.
const ScriptMethod kVectorMethods[] = {
    {"__add", &kAdd, nullptr},
    {"__sub", &kSub, nullptr},
    {"__mul", nullptr, DispatchMul},
    {"__div", nullptr, DispatchDiv},
    {"__unm", &kUnm, nullptr},
    {"__getitem", &kGetItem, nullptr},
    {"__setitem", &kSetItem, nullptr},
    {"__tostring", &kToString, nullptr},
    {"Copy", &kCopy, nullptr},
    {"Dot", &kDot, nullptr},
    {"Distance", &kDistance, nullptr},
    {"SquaredDistance", &kSquaredDistance, nullptr},
    {"Abs", &kAbs, nullptr},
    {"Length", &kLength, nullptr},
    {"SquaredLength", &kSquaredLength, nullptr},
    {"Normalize", &kNormalize, nullptr},
    {"Min", &kMin, nullptr},
    {"Max", &kMax, nullptr},
    {"Mid", &kMid, nullptr},
    {"Cross", &kCross, nullptr},
    {"RotateX", &kRotateX, nullptr},
    {"RotateY", &kRotateY, nullptr},
    {"RotateZ", &kRotateZ, nullptr},
    {"Lerp", &kLerp, nullptr},
    {"ClampLength", &kClampLength, nullptr},
    {nullptr, nullptr, nullptr},
};

// Getter and setter pairs for each field, ended by an all-null entry.
const ScriptAttribute kVectorAttributes[] = {
    {"x", &kXGet, &kXSet},
    {"y", &kYGet, &kYSet},
    {"z", &kZGet, &kZSet},
    {nullptr, nullptr, nullptr},
};

// Binds the Lua class name, type id, constructor dispatcher, destructor, methods and attributes;
// the last field is null here.
const ScriptClassDescriptor kVectorClass{"Vector3",      SCRIPT_TYPE_VECTOR3, ConstructVector, DestroyVector,
                                         kVectorMethods, kVectorAttributes,   nullptr};

// ---- Colour ----

TFColour* C(const ScriptArgs& a, int i)
{
    return static_cast<TFColour*>(a.object[i]);
}

// Pushes a heap copy marked as owned by the script object and gives 1 result.
int ColourResult(lua_State* s, const TFColour& c)
{
    ScriptPush(s, new TFColour(c), SCRIPT_TYPE_COLOUR, true);
    return 1;
}

// Pushes the byte as a Lua number from 0 to 255; channels 0 to 3 are r, g, b, a in declared order.
template <int Component> int GetChannel(lua_State* s, const ScriptArgs& args)
{
    const TFColour* c = C(args, 0);
    if (!c)
        return 0;
    lua_pushnumber(s, (&c->r)[Component]);
    return 1;
}
// The integer is cut to a byte, so 300 stores 44 and -1 stores 255; the indexed write below clamps
// instead.
template <int Component> int SetChannel(lua_State*, const ScriptArgs& args)
{
    if (TFColour* c = C(args, 0))
        (&c->r)[Component] = uint8_t(args.integer[1]); // the low 8 bits
    return 0;
}
// Index 1 to 4 reads r, g, b, a; the unsigned compare rejects 0 and negatives as in GetItem.
int ColourGetItem(lua_State* s, const ScriptArgs& args)
{
    TFColour* c = C(args, 0);
    if (!ScriptErrorCheck(c != nullptr, "Colour read: colour is nil"))
        return 0;
    const int32_t index = args.integer[1];
    if (!ScriptErrorCheck(uint32_t(index) - 1u < 4u, "Colour read index %d is out of range (1 to 4)", index))
        return 0;
    lua_pushnumber(s, (&c->r)[index - 1]);
    return 1;
}
// Unlike the attribute setters, runs the value through ColourComponent, so 300 stores 255 and -5
// stores 0.
int ColourSetItem(lua_State*, const ScriptArgs& args)
{
    TFColour* c = C(args, 0);
    if (!ScriptErrorCheck(c != nullptr, "Colour write: colour is nil"))
        return 0;
    const int32_t index = args.integer[1];
    if (!ScriptErrorCheck(uint32_t(index) - 1u < 4u, "Colour write index %d is out of range (1 to 4)", index))
        return 0;
    (&c->r)[index - 1] = ColourComponent(args.number[2]);
    return 0;
}
int ColourToString(lua_State* s, const ScriptArgs& args)
{
    TFColour* c = C(args, 0);
    if (!ScriptErrorCheck(c != nullptr, "Colour tostring: colour is nil"))
        return 0;
    static char text[255];
    // The bytes promote to int for %d, printing e.g. Colour(255,0,0, 255) with a space before
    // alpha.
    std::snprintf(text, sizeof text, "Colour(%d,%d,%d, %d)", c->r, c->g, c->b, c->a);
    lua_pushstring(s, text);
    return 1;
}
int ColourCopy(lua_State* s, const ScriptArgs& args)
{
    TFColour* c = C(args, 0);
    if (!ScriptErrorCheck(c != nullptr, "Colour Copy: colour is nil"))
        return 0;
    return ColourResult(s, *c);
}
// Count numbers fill r, g, b, a in order; unfilled channels keep the TFColour default of 255, so
// Colour(10) is (10,255,255,255).
template <int Count> int NewColour(lua_State* s, const ScriptArgs& args)
{
    TFColour c;
    for (int i = 0; i < Count; ++i)
        (&c.r)[i] = ColourComponent(args.number[i]);
    return ColourResult(s, c);
}

#define COL(member) "TFColour::" member
const ScriptSignature kRGet{COL("r"), "Colour_r_get", 1, {kColour}, GetChannel<0>};
const ScriptSignature kGGet{COL("g"), "Colour_g_get", 1, {kColour}, GetChannel<1>};
const ScriptSignature kBGet{COL("b"), "Colour_b_get", 1, {kColour}, GetChannel<2>};
const ScriptSignature kAGet{COL("a"), "Colour_a_get", 1, {kColour}, GetChannel<3>};
const ScriptSignature kRSet{COL("r"), "Colour_r_set", 2, {kColour, kByte}, SetChannel<0>};
const ScriptSignature kGSet{COL("g"), "Colour_g_set", 2, {kColour, kByte}, SetChannel<1>};
const ScriptSignature kBSet{COL("b"), "Colour_b_set", 2, {kColour, kByte}, SetChannel<2>};
const ScriptSignature kASet{COL("a"), "Colour_a_set", 2, {kColour, kByte}, SetChannel<3>};
const ScriptSignature kColourGetItem{
    COL("__getitem__"), "Colour___getitem", 2, {kColourConst, kIndex}, ColourGetItem};
const ScriptSignature kColourSetItem{
    COL("__setitem__"), "Colour___setitem", 3, {kColour, kIndex, kFloat}, ColourSetItem};
const ScriptSignature kColourToString{COL("__str__"), "Colour___tostring", 1, {kColour}, ColourToString};
const ScriptSignature kColourCopy{COL("Copy"), "Colour_Copy", 1, {kColour}, ColourCopy};
// Indexed by argument count, as kNewVector.
const ScriptSignature kNewColour[5] = {
    {COL("TFColour"), "new_Colour", 0, {}, NewColour<0>},
    {COL("TFColour"), "new_Colour", 1, {kFloat}, NewColour<1>},
    {COL("TFColour"), "new_Colour", 2, {kFloat, kFloat}, NewColour<2>},
    {COL("TFColour"), "new_Colour", 3, {kFloat, kFloat, kFloat}, NewColour<3>},
    {COL("TFColour"), "new_Colour", 4, {kFloat, kFloat, kFloat, kFloat}, NewColour<4>},
};
#undef COL

int ConstructColour(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kNewColour[4], &kNewColour[3], &kNewColour[2],
                                                        &kNewColour[1], &kNewColour[0]};
    static const char* const prototypes[] = {"TFColour::TFColour(float,float,float,float)",
                                             "TFColour::TFColour(float,float,float)",
                                             "TFColour::TFColour(float,float)",
                                             "TFColour::TFColour(float)",
                                             "TFColour::TFColour()",
                                             nullptr};
    return ScriptDispatch(s, candidates, 5, "new_Colour", prototypes);
}

// Matches the new TFColour in ColourResult.
void DestroyColour(void* object)
{
    delete static_cast<TFColour*>(object);
}

const ScriptMethod kColourMethods[] = {
    {"__getitem", &kColourGetItem, nullptr},
    {"__setitem", &kColourSetItem, nullptr},
    {"__tostring", &kColourToString, nullptr},
    {"Copy", &kColourCopy, nullptr},
    {nullptr, nullptr, nullptr},
};

const ScriptAttribute kColourAttributes[] = {
    {"r", &kRGet, &kRSet}, {"g", &kGGet, &kGSet},       {"b", &kBGet, &kBSet},
    {"a", &kAGet, &kASet}, {nullptr, nullptr, nullptr},
};

const ScriptClassDescriptor kColourClass{"Colour",       SCRIPT_TYPE_COLOUR, ConstructColour, DestroyColour,
                                         kColourMethods, kColourAttributes,  nullptr};
} // namespace

uint8_t ColourComponent(double value)
{
    if (!(value > 0.0)) // negative, zero and not-a-number
        return 0;
    // Values in range truncate: 254.9 gives 254 and 0.5 gives 0; 255 and above, including positive
    // infinity, give 255.
    return value >= 255.0 ? 255 : uint8_t(int32_t(value));
}

// true marks the script object as owner of the new heap copy.
void PushVector3(lua_State* state, const Vector3& value)
{
    ScriptPush(state, new Vector3(value), SCRIPT_TYPE_VECTOR3, true);
}

// false: the script object only points at value, so that record must outlive it.
void PushVector3View(lua_State* state, Vector3* value)
{
    ScriptPush(state, value, SCRIPT_TYPE_VECTOR3, false);
}

Vector3* ToVector(lua_State* state, int index)
{
    void* object = nullptr;
    // Non-userdata gives null before ScriptConvert is asked; a failed conversion gives null too.
    if (!lua_isuserdata(state, index) || !ScriptConvert(state, index, SCRIPT_TYPE_VECTOR3, &object))
        return nullptr;
    return static_cast<Vector3*>(object);
}

void RegisterVectorColourClasses(lua_State* state)
{
    ScriptRegisterClass(state, &kVectorClass);
    ScriptRegisterClass(state, &kColourClass);
}
