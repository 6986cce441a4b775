// The stock tables: every class by name with its layout hash and parameter keys in order, the three
// parameter queries, defaults, and stored values read back and written again through the token writer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "StockDoubles.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamServices.h"
#include "registry/stock/StockTables.h"
#include "support/TokenWriter.h"

namespace
{

// Name, layout hash, then each parameter's key in table order: 8 hex digits are a printed key, anything
// else a member name whose hash is the key.
const char* const kExpected[] = {
    "ffNodeExists 59724EB8 m_nodeName",
    "ffTestInputChannel 0F5A93FE m_controller m_channel m_compareMode m_compareValue m_pad m_outputValue",
    "ffTestNodeCounter 492BDB5A m_node m_compareNode m_compareValue m_compareMode",
    "ffIsNearNodeOfType 1B43EDAB m_maximumDistance m_prompt_pos 7A7297C2 FFC05F29 E46F9917 A19BDBCD "
    "m_outputNearestNode m_outputUnitDirection m_outputNearestDistance",
    "ffNodeEnabled 59724EB8 m_nodeName",
    "ffTestUserFlag E56B6F6B m_node m_flag",
    "ffIsAnimating 59724EB8 m_node",
    "ffInTriggerZone C9AB8002 m_node 71B39E10 m_trigger",
    "ffEvaluateExpression EAE946F1 m_expression",
    "ffTestCurrentStateCompletedUpdates 492BDB5A m_node m_compareNode m_compareValue m_compareMode",
    "ffTestNodeTimer 942E0C51 m_node m_compareNode m_compareValue m_compareMode",
    "ffAreNodesWithinDistance 1E9C82F2 m_node1 m_node2 m_distance",
    "ffTestBool 0B59914D AB32A459 8D1E1C70",
    "ffCrossedTriggerPlane 7FFC7FC6 m_node m_plane m_crossing m_infinite m_temp",
    "ffNodeVisible 597147B2 m_nodeName m_checkOnscreen",
    "ffAreRequiredSectorsLoaded 59724EB8 m_node",
    "ffTransitionConditionStringMatch 258702BD m_eventName",
    "ffInputEdge CF5AF14E m_controller m_channel m_pad m_outputValue",
    "ffConditionIsExecuting 59724EB8 m_nodeName",
    "ffIsSectorLoaded 59724EB8 m_sector",
    "ffNodesHaveLineOfSight BF57BB45 m_node1 m_node2 m_rayRadius m_outputCollisionPosition",
    "ffIsInContact F63A02AC m_node m_groundOnly m_targetNode m_outputNodeInContact 6098BF26",
};
// The number of condition lines in kExpected. The first test checks that the two agree. Because
// All() puts the conditions first, the other tests treat any entry whose position is below this
// count as a condition and every later entry as an action.
constexpr uint32_t kConditionCount = 22;

// Action lines use the same format as kExpected. Literals split across source lines are joined by
// the compiler, so each piece must end with a space before its closing quote; otherwise two keys
// merge into one token and the key list no longer matches. A line with only a name and a layout
// expects IterateParams to yield no parameters at all.
const char* const kExpectedActions[] = {
    "faAlterColour 17294F21 m_overlay m_srcColour m_destColour m_duration m_durationOffset m_style m_loop",
    "faAlterRGB 17294F21 m_overlay m_sourceColour m_destinationColour m_duration m_durationOffset m_style "
    "m_loop",
    "faAlterAlpha 32368A95 m_overlay m_srcAlpha m_destAlpha m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterPositionXYZ 7A93E9BB m_overlay m_srcX m_srcY m_srcZ m_destX m_destY m_destZ m_duration "
    "m_durationOffset m_style m_loop m_relative",
    "faAlterPositionXY 286FFF5D m_overlay m_srcX m_srcY m_destX m_destY m_duration m_durationOffset m_style "
    "m_loop m_relative",
    "faAlterPositionX 3E52FE6F m_overlay m_srcX m_destX m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterPositionY 3E52FE6F m_overlay m_srcY m_destY m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterPositionZ 3E52FE6F m_overlay m_srcZ m_destZ m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterScale 286FFF5D m_overlay m_srcX m_srcY m_destX m_destY m_duration m_durationOffset m_style "
    "m_loop m_relative",
    "faAlterOrientationX 3E52FE6F m_overlay m_srcOrientation m_destOrientation m_duration m_durationOffset "
    "m_style m_loop m_relative",
    "faAlterOrientationY 3E52FE6F m_overlay m_srcOrientation m_destOrientation m_duration m_durationOffset "
    "m_style m_loop m_relative",
    "faAlterOrientationZ 3E52FE6F m_overlay m_srcOrientation m_destOrientation m_duration m_durationOffset "
    "m_style m_loop m_relative",
    "faAlterOrientationYXZ 7A93E9BB m_overlay m_srcOrientationX m_srcOrientationY m_srcOrientationZ "
    "m_destOrientationX m_destOrientationY m_destOrientationZ m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterTime 3E52FE6F m_overlay m_srcTime m_destTime m_duration m_durationOffset m_style m_loop "
    "m_relative",
    "faAlterAnimationSpeed 3E52FE6F m_overlay m_srcSpeed m_destSpeed m_duration m_durationOffset m_style "
    "m_loop m_relative",
    "faAlterFromColour CCDA4B1F m_overlay m_srcColour m_duration m_style",
    "faAlterFromRGB CCDA4B1F m_overlay m_colour m_duration m_style",
    "faAlterFromAlpha 45EFE4BE m_overlay m_srcAlpha m_duration m_style m_relative",
    "faAlterFromPositionXYZ F9C91E6E m_overlay m_srcX m_srcY m_srcZ m_duration m_style m_relative",
    "faAlterFromPositionXY 1477DB00 m_overlay m_srcX m_srcY m_duration m_style m_relative",
    "faAlterFromPositionX D486A76C m_overlay m_srcX m_duration m_style m_relative",
    "faAlterFromPositionY D486A76C m_overlay m_srcY m_duration m_style m_relative",
    "faAlterFromPositionZ D486A76C m_overlay m_srcZ m_duration m_style m_relative",
    "faAlterFromScale 1477DB00 m_overlay m_srcX m_srcY m_duration m_style m_relative",
    "faAlterFromOrientationX D486A76C m_overlay m_srcOrientation m_duration m_style m_relative",
    "faAlterFromOrientationY D486A76C m_overlay m_srcOrientation m_duration m_style m_relative",
    "faAlterFromOrientationZ D486A76C m_overlay m_srcOrientation m_duration m_style m_relative",
    "faAlterFromOrientationYXZ F9C91E6E m_overlay m_srcOrientationX m_srcOrientationY m_srcOrientationZ "
    "m_duration m_style m_relative",
    "faAlterFromTime D486A76C m_overlay m_srcTime m_duration m_style m_relative",
    "faAlterFromAnimationSpeed D486A76C m_overlay m_srcSpeed m_duration m_style m_relative",
    "faAlterToColour CCDA4B1F m_overlay m_destColour m_duration m_style",
    "faAlterToRGB CCDA4B1F m_overlay m_colour m_duration m_style",
    "faAlterToAlpha 45EFE4BE m_overlay m_destAlpha m_duration m_style m_relative",
    "faAlterToPositionXYZ F9C91E6E m_overlay m_destX m_destY m_destZ m_duration m_style m_relative",
    "faAlterToPositionXY 1477DB00 m_overlay m_destX m_destY m_duration m_style m_relative",
    "faAlterToPositionX D486A76C m_overlay m_destX m_duration m_style m_relative",
    "faAlterToPositionY D486A76C m_overlay m_destY m_duration m_style m_relative",
    "faAlterToPositionZ D486A76C m_overlay m_destZ m_duration m_style m_relative",
    "faAlterToScale 1477DB00 m_overlay m_destX m_destY m_duration m_style m_relative",
    "faAlterToOrientationX D486A76C m_overlay m_destOrientation m_duration m_style m_relative",
    "faAlterToOrientationY D486A76C m_overlay m_destOrientation m_duration m_style m_relative",
    "faAlterToOrientationZ D486A76C m_overlay m_destOrientation m_duration m_style m_relative",
    "faAlterToOrientationYXZ F9C91E6E m_overlay m_destOrientationX m_destOrientationY m_destOrientationZ "
    "m_duration m_style m_relative",
    "faAlterToTime D486A76C m_overlay m_destTime m_duration m_style m_relative",
    "faAlterToAnimationSpeed D486A76C m_overlay m_destSpeed m_duration m_style m_relative",
    "faAlterLightColourOverTime 17294F21 m_light m_srcColour m_destColour m_duration m_durationOffset "
    "m_style m_loop",
    "faAlterLightIntensityOverTime 45D336B7 m_light m_srcIntensity m_destIntensity m_duration "
    "m_durationOffset "
    "m_style m_loop",
    "faAlterAlongSpline D705AC02 m_node m_spline m_loopMode m_style m_evalMode m_source m_destination "
    "C90940AC "
    "66E40687 A0E4EDC4 745013DD m_maximumVelocity m_property",
    "faAttachActionList 7EEB309C m_destinationNode m_sourceNode m_replicateActionList",
    "faAttachNode 441F12EE m_node m_parent m_actorNode 12D02CFE B3DAB7E1 C0A2CCF7 09B36B91 09630F3C",
    "faCopyOrientation BC1921D3 m_destination_node m_source_node",
    "faDeactivatePoolNode F9E99100 m_node m_physicalIndex",
    "faDeleteNode 59724EB8 m_node",
    "faDetachNode 59724EB8 m_node",
    "faEnableActionList 597147B2 m_actionNode m_enabled",
    "faEnableGroup 597147B2 m_groupName m_enabled",
    "faEnableNode 2CC3E663 m_nodeName D7CBB05D D720F4A2 761BB5AD",
    "FaEnableStateMachine 2CC3E663 m_node m_enable E0659F5C",
    "faExecCompleteStateMachine 597147B2 m_stateMachine DC8774F7",
    "faExecuteActionList 439B9C17 m_actionList E24D2BA4 6559CEB6 D639CB79",
    "faMoveNode 9BD4E59E F2B386B3 EC729EF5 781C2AA8 B184AAC2",
    "faRotateNode 27CECD47 F2B386B3 F2435E5F 879DEE18 CE9DEE0C",
    "faScaleNode 8F277BA6 407CAFA7 837165EE 87B07859 8AF35E80 139E8690",
    "faSetNodeOrientation CE12D87F F2B386B3 D028F5CA",
    "faSetNodeToLookAt 9A9D2691 E61B2592 FE701D84 00330205 AEDD83CF 9DAFF5B3",
    "faFollowNode 3B095B95 F2B386B3 9DFAC4B1 20B7399E 4095208D 74FE793C 68EBC4F8",
    "faFollowSpline C8DA724E 0103D274 F2B386B3 C90940AC 76FBEAA9 EDC25E4F A50F41D3 6AA202F4 2F2873EE "
    "66E40687 "
    "A0E4EDC4 EDE56387 EF521425 DB1C3FB3 919478E9 74FE793C 450F6B34 25CAF554",
    "faPlaceNode AC7C237D B379F442 AF3B835A C4E6C706 E94ECB05 51FDBF50",
    "faReplicateNode C53259C0 37AA6FF1 69C26DEB 9BFAA66D 646A32DA",
    "faShowNode 2CC3E663 407CAFA7 78C753AE B6F72AA6 C3A278F5",
    "faShowGroup 597147B2 C56BA41E D6BFCB92",
    "faTransferNodeRefs BC1921D3 0C7A6EC7 AF3B835A",
    "faSetUserFlag 9B805FF7 F2B386B3 978F302B 6D76D26C",
    "faIncrementNodeCounter F9E99100 F2B386B3 C1C2E262",
    "faIncrementNodeTimer 3906F5DC F2B386B3 C1C2E262",
    "faRandomiseNodeCounter BDBC8284 F2B386B3 020E4F94 DED19A04",
    "faRandomiseNodeTimer A0563153 F2B386B3 020E4F94 DED19A04",
    "faSetNodeCounter DE73E62E F2B386B3 90E65DBB 6D76D26C",
    "faSetNodeTimer 1E9C82F2 F2B386B3 90E65DBB 6D76D26C",
    "faPauseNodeTimer 2CC3E663 F2B386B3 28D9219C 8D3A8484",
    "faSetNodeCounterAsString BC1921D3 F2B386B3 B7CB9016",
    "faSetNodeTimerAsString BC1921D3 F2B386B3 B7CB9016",
    "faSetFloatAsString 9E68C068 A81A1B2C B7CB9016 0A67D64D",
    "faResetActionList 59724EB8 F2B386B3",
    "FaSetActionListProperties 3C04A027 B9EAF449 DFC917BB 010F3789 2629439C DCACE818 5D199168 F96C96F9 "
    "06C42BE5 "
    "BF2B3B90 E7102158 42B642F5 87D1B741 8F73E482 F5EBB8CA 0E5A3972 75EC478C 38696F8F",
    "faResetCondition 597147B2 407CAFA7 1C2714F1",
    "faResetStateMachine 59724EB8 F2B386B3",
    "faWait 00000000",
    "faTransitionPoint 258702BD 7D77EAED",
    "faEnableViewport D65C4646 m_viewportNumber m_enable",
    "faForceSectorLoaded 597147B2 m_sector m_loaded",
    "faRemoveRenderCallback F9EA980A m_name",
    "faSetViewportArea 7F872519 m_viewportNumber m_xPosition m_yPosition m_width m_height",
    "faMakePortalPassable 597147B2 C46F8216 C39BEC90",
    "faMakePortalTransparent 597147B2 C46F8216 EE7E6598",
    "faFeRenderSetLightColour 127F42C8 8DE5E334 30EDDDA8",
    "faFeRenderSetPointLightFalloffPower 3906F5DC 8DE5E334 DAEA3792",
    "faFeRenderSetPointLightRadius 3906F5DC 8DE5E334 977B3FD7",
    "faFeRenderSetSpotLightDistFalloff 3906F5DC 8DE5E334 97E59A2C",
    "faFeRenderSetSpotLightOuterConeAngle 3906F5DC 8DE5E334 56BAE418",
    "faFeRenderSetSpotLightRange 3906F5DC 8DE5E334 FE900DFD",
    "faPlayAnim FBA1D923 F2B386B3 2D7E02CA EDDE02F0 12695061 9D998B73 0C7B821B 407D22EC",
    "faSetDefaultAnim B975F9C8 F2B386B3 2D7E02CA DE061B87",
    "faSetAnimTreeOnProp 117144FE 956DA6CC F2B386B3 407D22EC",
    "faSetPropMesh 40D9EF76 F2B386B3 89E36A51 C68C7FCF 3C784215",
    "faSetSystemAnimType 9B805FF7 509021EC 1EAD4C1B 3AA01F46",
    "faSetVelocity 6DF924F6 F2B386B3 B8A6AE43 781C2AA8",
    "faSetAngularVelocity 6DF924F6 F2B386B3 B8A6AE43 781C2AA8",
    "faSetGearboxTorque 3906F5DC F2B386B3 4CAF28AD",
    "faSetGravityMultiplier 3906F5DC 407CAFA7 C4E91D01",
    "faSetMaterialFriction DC6D9AB7 5FBF1999 6D76D26C",
    "faSetSystemControllerPower 2F7B30A7 509021EC 681A2876 B5BC2B84",
    "faSetSystemControllerPowerFromInput 2E4B2E85 509021EC 681A2876 B2A70C11 8748D56B",
    "faSetLightColour 127F42C8 8DE5E334 30EDDDA8",
    "faSetLightColourOverTime CCDA4B1F 8DE5E334 30EDDDA8 D38B5D87 00330205",
    "faSetLightIntensity 3906F5DC 8DE5E334 6E22906C",
    "faSetLightIntensityOverTime B4429879 8DE5E334 6E22906C D38B5D87 00330205",
    "faSetLightGroups 578FF21B 8DE5E334 2F7AD13D",
    "faSetLightAreaOfEffect BC1921D3 8DE5E334 1F66FE8D",
    "faOffsetEffect 3906F5DC C57C76D1 4414B87C",
    "faRestartEffect 67B9ECCE C57C76D1 51FDBF50 AF3B835A C4E6C706 6A4A1D5F A4405091 4A788A8C 1AC7F35A",
    "faSwitchOnEffect 597147B2 C57C76D1 51FDBF50",
    "faSwitchOffEffect 597147B2 C57C76D1 51FDBF50",
    "FaFeRenderSetDLAAHighPrePassShaderConstants 00000000",
    "FaFeRenderSetDLAAMainPassShaderConstants 00000000",
    "FaFeRenderSetEDAAShaderConstants 00000000",
    "FaFeRenderSetFXAAShaderConstants 00000000",
    "FaFeRenderSetFXAAv3ShaderConstants 00000000",
    "faPostProcessingFilterDOFDownSample 00000000",
    "faPostProcessingFilterDOFBlur 00000000",
    "faPostProcessingFilterDOFResult 00000000",
    "faPostProcessingFilterHdrFog 00000000",
    "faPostProcessingFilterHdrSampleLuminanceInitial 00000000",
    "faPostProcessingFilterHdrSampleLuminanceFinal 00000000",
    "faPostProcessingFilterHdrAdaptLuminance 00000000",
    "faPostProcessingFilterHdrGauss5x5 00000000",
    "faPostProcessingFilterHdrBrightPassFilter 00000000",
    "faPostProcessingFilterHdrBloomRTHorizontal 00000000",
    "faPostProcessingFilterHdrBloomRTVertical 00000000",
    "faPostProcessingFilterHdrDownsample4x4 00000000",
    "faPostProcessingFilterHdrResult 00000000",
    "faPostProcessingFilterSSAOPreCalc 00000000",
    "faPostProcessingFilterSSAO 00000000",
    "faPostProcessingFilterSSAOSoften 00000000",
    "faPostProcessingFilterSSAOCombine 00000000",
    "faPostProcessingFilterFeRenderBloomBlurHorizontal 00000000",
    "faPostProcessingFilterFeRenderBloomBlurVertical 00000000",
    "faPostProcessingFilterFeRenderBloomRescaleLuminance 00000000",
    "faPostProcessingFilterFeRenderBloomResult 00000000",
    "faPostProcessingFilterFeRenderDownsample 00000000",
    "faProcessHDR 87CC467D 930E934A D6E39B25",
    "faSetActiveCamera 999E236E 72658C35 1293B0F5",
    "faUpdateTrackingCamera A61FDD4D 646EB265 D3F81112 0EC4B87C CB932904 AD8555E1 83A9B58B 1E0FB618 680BADEB 575FDBF3 BFF0DE92 80224B0E C990E383",
    "faPlaySound D79A35EC BA669FDA F912507D 407CAFA7 29958975 E355ECB1 C91044B2",
    "faPlaySound2D 91738D10 BA669FDA 29958975 808076C2",
    "faPlaySound3D C82AB339 BA669FDA 407CAFA7 29958975 3A336B0B 808076C2 E355ECB1 C91044B2 30034CB1 B15ABCD6",
    "faStartSoundEmitter 59724EB8 D049BB71",
    "faStopSoundEmitter 597147B2 D049BB71 28D9219C",
    "faStartAmbientSound 519CE9CC BA669FDA 29958975 E6653AA8",
    "faStopAmbientSound 5E00EA3A BA669FDA E6653AA8",
    "faSetAudioStreamEmitterVolume 999E236E 407CAFA7 29958975",
    "faSetReverbGeneric 0968AE82 0C7B821B 63C4C623 2C23A5D1 FD4D3B59",
    "faSetReverbPC 0968AE82 0C7B821B 63C4C623 2C23A5D1 FD4D3B59",
    "faSetReverbGameCube 0968AE82 0C7B821B 63C4C623 2C23A5D1 FD4D3B59",
    "faSetReverbPS2 0968AE82 0C7B821B 63C4C623 2C23A5D1 FD4D3B59",
    "faSetReverbXbox 0968AE82 0C7B821B 63C4C623 2C23A5D1 FD4D3B59",
    "faSetSoundPackages 30769056 B28C0D02 BFCF2BDB BB0E366C A5496669",
    "faPushStreamGroup 6896F5E7 76364CA8 10C09033",
    "faPopStreamGroup F9EA980A 76364CA8",
    "faPushVideoStreamGroup F9EA980A 76364CA8",
    "faPopVideoStreamGroup F9EA980A 76364CA8",
    "faStartVideoStream B849A644 A0F48B17 697761B2 EA827488 122A29CD 1562E8A1 D0B20F33 8D71A407",
    "faStopVideoStream 76C799FE A0F48B17 697761B2",
    "faPauseVideoStream 3337292D A0F48B17 28D9219C",
    "faAddAnimationToProp 0003090A m_prop 26842915",
    "faAnimGraphEvent 8DFE9386 m_eventName m_node",
    "faAttachAnimGraph 5035A36C 02B70949 m_animGraph m_referenceNodeName",
    "faCreateAnimGraphInstance 5035A36C 02B70949 m_animGraph m_newInstanceName",
    "faDestroyAnimGraphInstance 5035A36C 02B70949 m_animGraph m_instanceName",
    "faDetachAnimGraph 5035A36C BF78FC69 m_animGraph m_referenceNodeName",
    "faEnableActorNodePhysics 81718798 m_prop m_actorNode m_enable 20B7399E 3DCAC8E1 m_gravity 1F76EF81 "
    "F3C79058 866532F8 073CC29F 5D729A6F DC2B6A08",
    "faEnableCollision 2CC3E663 m_nodeName D7CBB05D D720F4A2 761BB5AD",
    "faEnableJoint 597147B2 m_nodeName m_enabled",
    "faExcludeFromSimulation 2CC3E663 m_nodeName m_exclude m_recursive",
    "faAddRenderCallback 00354AB2 m_name m_priority m_order m_actionList",
    "faQuilmEvent 917C6DED m_eventName m_parameterString",
    "faQuilmEventWindow 36091782 m_eventName m_parameterString 9E02236A D73EF11F 99EF61AD D58962A2",
    "faCameraWobble 73E080F6 m_amplitude m_duration A61768B8 m_style",
    "faCloseWorld E5686661 m_world",
    "faDebugEcho DFD54C73 m_message 4090DC9C",
    "faDisableStencilShadows 1C82FE6B m_alpha",
    "faEnableStencilShadows 87CC467D m_bias m_length",
    "faEnablePostProcessingPipeline EE32FE26 m_pipeline m_enable",
    "faLockPoolNode 1D245436 F2B386B3 593B60BF 4FFDE81E",
    "faLockNodeRefAssignment 7EEB309C ACB2F598 F2B386B3 4FFDE81E",
    "faPlacePoolNodes 85EF8A49 F2B386B3 BAF66D06 91977C56",
    "faSetPoolReserveSize DC6E93BD F2B386B3 716ECBFF",
    "faLoadRequiredSectors 59724EB8 5E138E26",
    "faSetSectorsRequiredForRoom 334B22C1 5E138E26 5642CE85 5B01E85C 5FC0F5EB 4187A5EE",
    "faLoadWorld E5686661 46230A47",
};
// The number of action lines in kExpectedActions. It is checked against
// std::size(kExpectedActions) and against the table's record count.
constexpr uint32_t kActionCount = 200;

// One parsed line of kExpected or kExpectedActions. All() builds these and the table tests compare
// them with what each created instance reports.
struct Expected
{
    std::string name;
    // The layout hash that the created instance must carry in m_layoutHash, parsed from the second
    // token as hex.
    uint32_t layout;
    // The parameter keys in the order IterateParams must visit them, so a reordered table fails
    // even when it has the same set of keys.
    std::vector<uint32_t> keys;
};

// Decides whether a token is a printed key rather than a member name. A token must be exactly
// eight characters and all hex digits, so "0F5A93FE" counts and "m_pad" does not. Every member
// name shown starts with "m_", so none of them can be mistaken for a printed key.
bool IsHex8(const std::string& t)
{
    if (t.size() != 8)
        return false;
    for (char c : t)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Splits a line on whitespace. The first token is the name, the second is the layout in base 16,
// and each remaining token becomes a key. For example, "ffTestUserFlag E56B6F6B m_node m_flag"
// yields layout 0xE56B6F6B and keys {qkNameHash("m_node"), qkNameHash("m_flag")}.
Expected Parse(const char* line)
{
    std::istringstream in(line);
    Expected e;
    std::string layout, token;
    in >> e.name >> layout;
    // std::stoul throws if the token is not hex. Eight hex digits always fit in 32 bits, so the
    // cast loses nothing.
    e.layout = static_cast<uint32_t>(std::stoul(layout, nullptr, 16));
    // Reads tokens until the stream runs out. A line with no keys leaves keys empty.
    while (in >> token)
        e.keys.push_back(IsHex8(token) ? static_cast<uint32_t>(std::stoul(token, nullptr, 16))
                                       : qkNameHash(token.c_str()));
    return e;
}

// Reads values in the stream form the token writer writes, for the kinds the stock classes store.
struct TestReader
{
    // The start of the bytes being read. They belong to a TokenWriter, which must outlive the
    // reader.
    const uint8_t* data;
    size_t size;
    // The offset of the next unread byte. It only grows, and only on a successful Take, so it
    // never passes size.
    size_t pos = 0;
    // Becomes true on the first short read and stays true. Once set, every later Take returns
    // zeros and leaves pos where it is, so a test can check failed once at the end.
    bool failed = false;

    // Copies n bytes and advances pos. The check is written as n > size - pos rather than pos + n
    // > size so the sum cannot wrap. On a short read the destination is zero-filled instead of
    // being left as it was, so callers see a defined value.
    void Take(void* out, size_t n)
    {
        if (failed || n > size - pos)
        {
            failed = true;
            memset(out, 0, n);
            return;
        }
        memcpy(out, data + pos, n);
        pos += n;
    }
    // Reads one 32-bit word in host byte order. After a failure it returns 0.
    int32_t Int()
    {
        int32_t v;
        Take(&v, 4);
        return v;
    }

    // Reads one parameter into its storage in the shape the token writer gives that kind. It
    // returns 1 for kinds it handles and 0 for any other kind. The round-trip test installs it as
    // the readParamValue hook, so ReadParams calls it once per parameter in iteration order.
    int Read(const ReflectedParam& p)
    {
        // Element() is the storage written to. Every case below writes through this pointer, never
        // through p.value.
        auto* v = static_cast<uint8_t*>(p.Element());
        const float one = 1.0f;
        switch (p.kindHash)
        {
        // These four-byte kinds are stored in the stream exactly as they sit in memory, so a raw
        // copy restores them.
        case ParamKindHash::Float:
        case ParamKindHash::Int32:
        case ParamKindHash::UInt32:
        case ParamKindHash::NameHash:
        case ParamKindHash::Enum:
            Take(v, 4);
            return 1;
        case ParamKindHash::Byte:
            Take(v, 1);
            return 1;
        // For these kinds the stream holds a full 32-bit word, and only its low byte is kept. For
        // example, an Int8 of -2 arrives as 0xFFFFFFFE and is stored as 0xFE.
        case ParamKindHash::Int8:
        case ParamKindHash::UInt8:
            *v = static_cast<uint8_t>(Int());
            return 1;
        // Consumes nothing and zeroes the whole word. The FlagBit entries that share this word
        // then set their bits one by one, which relies on the word being visited before its bits;
        // otherwise this clear would wipe bits already read.
        case ParamKindHash::FlagWord:
            memset(v, 0, 4);
            return 1;
        // Reads a 32-bit word: non-zero sets the mask bits and zero clears them, leaving every
        // other bit of the word as it was. For example, with w = 0x5 and bitMask 0x2, a read of 1
        // gives 0x7 and a read of 0 gives 0x5.
        case ParamKindHash::FlagBit:
        {
            uint32_t w;
            memcpy(&w, v, 4);
            w = Int() ? (w | p.bitMask) : (w & ~p.bitMask);
            memcpy(v, &w, 4);
            return 1;
        }
        // The string is a fixed buffer of p.count bytes, read whole including any bytes after the
        // terminator. The last byte is then forced to zero so the buffer is always terminated,
        // whatever the stream held.
        case ParamKindHash::String:
            Take(v, p.count);
            v[p.count - 1] = 0;
            return 1;
        case ParamKindHash::Colour:
            Take(v, 4);
            return 1;
        // Only x, y and z (12 bytes) come from the stream. The fourth float of the 16-byte element
        // is set to 1.0, matching the 1 that FillValues stores there.
        case ParamKindHash::Vector3:
            Take(v, 12);
            memcpy(v + 12, &one, 4);
            return 1;
        // The stream holds two words, the name hash and then the search mode. The handle and the
        // cached pointer exist only at run time, so they are reset rather than read.
        case ParamKindHash::Node:
        {
            auto* r = reinterpret_cast<NodeReference*>(v);
            r->nameHash = static_cast<uint32_t>(Int());
            r->searchMode = Int();
            r->handle = 0;
            r->cached = nullptr;
            return 1;
        }
        // Pointers are not in the stream; the slot is only cleared.
        case ParamKindHash::Pointer:
            memset(v, 0, sizeof(void*));
            return 1;
        // Two raw 32-bit hashes, eight bytes in all.
        case ParamKindHash::HashPair:
            Take(v, 8);
            return 1;
        // Reads the name hash and the package word, then clears the loaded-resource pointer so the
        // copy holds no pointer taken from the source.
        case ParamKindHash::Resource:
        {
            auto* r = reinterpret_cast<ResourceRef*>(v);
            r->nameHash = static_cast<uint32_t>(Int());
            r->packageWord = static_cast<uint32_t>(Int());
            r->resource = nullptr;
            return 1;
        }
        // Returning 0 reports a kind this reader does not know.
        default:
            return 0;
        }
    }
};

// Gives every stored parameter a value unlike its default.
void FillValues(CFActionListEntry* e)
{
    // A zero-initialised iterator starts before the first parameter. Each IterateParams call moves
    // it on and fills current, returning false once every parameter has been visited.
    ReflectedParamIterator it{};
    for (uint32_t i = 0; e->IterateParams(&it); ++i)
    {
        const ReflectedParam& p = it.current;
        auto* v = static_cast<uint8_t*>(p.Element());
        // Floats run 1.5, 2.5, 3.5 and so on, so none is zero.
        const float f = 1.5f + static_cast<float>(i);
        // Integers start at 1000 to stay clear of small values.
        const int32_t n = 1000 + static_cast<int32_t>(i);
        switch (p.kindHash)
        {
        case ParamKindHash::Float:
            memcpy(v, &f, 4);
            break;
        case ParamKindHash::Int32:
        case ParamKindHash::UInt32:
        case ParamKindHash::NameHash:
        case ParamKindHash::Enum:
            memcpy(v, &n, 4);
            break;
        // Bytes alternate: even positions get 0 and odd positions get 1.
        case ParamKindHash::Byte:
            *v = (i & 1) ? 1 : 0;
            break;
        // Cycles through 0, -1, -2, -3, -4 by position; i = 7 gives -2, stored as 0xFE.
        case ParamKindHash::Int8:
            *v = static_cast<uint8_t>(-static_cast<int>(i % 5));
            break;
        // Wraps past 255. For example, i = 60 gives 260, stored as 4.
        case ParamKindHash::UInt8:
            *v = static_cast<uint8_t>(200 + i);
            break;
        // Odd positions set this parameter's bits and even positions clear them. The other bits in
        // the shared word are untouched, so bits written for earlier positions survive.
        case ParamKindHash::FlagBit:
        {
            uint32_t w;
            memcpy(&w, v, 4);
            w = (i & 1) ? (w | p.bitMask) : (w & ~p.bitMask);
            memcpy(v, &w, 4);
            break;
        }
        case ParamKindHash::String:
            // snprintf writes at most p.count - 1 characters plus a terminator, so long text is
            // cut to fit the buffer.
            snprintf(reinterpret_cast<char*>(v), p.count, "value %u", i);
            break;
        case ParamKindHash::Colour:
            // Colour bytes become i, i+1, i+2, i+3; position 5 gives 05 06 07 08.
            for (int c = 0; c < 4; ++c)
                v[c] = static_cast<uint8_t>(i + c);
            break;
        case ParamKindHash::Vector3:
        {
            // The fourth component is 1, the same value Read puts there. At i = 0 this is {1.5,
            // -1.5, 3, 1}.
            const float xyz[4] = {f, -f, f * 2, 1};
            memcpy(v, xyz, 16);
            break;
        }
        case ParamKindHash::Node:
        {
            // Only the two words that are streamed are set. The handle and the cached pointer keep
            // whatever create or InitParams gave them.
            auto* r = reinterpret_cast<NodeReference*>(v);
            r->nameHash = 0xABC000 + i;
            r->searchMode = static_cast<int32_t>(i % 3);
            break;
        }
        case ParamKindHash::HashPair:
        {
            const uint32_t pair[2] = {0xDEF000 + i, 0x123000 + i};
            memcpy(v, pair, 8);
            break;
        }
        case ParamKindHash::Resource:
        {
            // Sets the two streamed words. The resource pointer is left alone.
            auto* r = reinterpret_cast<ResourceRef*>(v);
            r->nameHash = 0x456000 + i;
            r->packageWord = i;
            break;
        }
        default:
            break;
        }
    }
}

// Writes every parameter in iteration order through the writer's Param. The resulting bytes depend
// on that order, so comparing two streams also checks that reading and writing visit the
// parameters alike.
void WriteValues(TokenWriter& w, CFActionListEntry* e)
{
    ReflectedParamIterator it{};
    while (e->IterateParams(&it))
        w.Param(it.current);
}

// Each test gets freshly built registries. Registries are initialised before the stock tables are
// registered into them. Param services are reset on both sides, so a hook installed by one test
// cannot reach the next.
class StockTablesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitActionRegistries();
        RegisterStockActions();
        ResetParamServices();
    }
    void TearDown() override
    {
        // Services are reset before the registries are shut down, the reverse of SetUp's order.
        ResetParamServices();
        ShutdownActionRegistries();
    }

    // Hashes the class name with qkNameHash and looks it up in the stock group's condition or
    // action table. It returns null when no record matches, which the tests assert against.
    static const ActionTableRecord* Find(const std::string& name, bool condition)
    {
        const uint32_t hash = qkNameHash(name.c_str());
        return condition ? FindCondition(hash, kStockActionGroup) : FindAction(hash, kStockActionGroup);
    }

    // Returns every expected class, with the conditions first and in table order. The tests rely
    // on that order when they treat the first kConditionCount entries as conditions.
    static std::vector<Expected> All()
    {
        std::vector<Expected> all;
        for (const char* line : kExpected)
            all.push_back(Parse(line));
        for (const char* line : kExpectedActions)
            all.push_back(Parse(line));
        return all;
    }
};

} // namespace

TEST_F(StockTablesTest, TablesAreSortedWithNodeExistsFirstAndIsInContactLast)
{
    // Each map holds one group node per action group. The stock group's node carries the record
    // array that the lookups search.
    auto* conditions = static_cast<ActionGroupNode*>(GetConditionMap()->Find(kStockActionGroup));
    auto* actions = static_cast<ActionGroupNode*>(GetActionMap()->Find(kStockActionGroup));
    ASSERT_NE(conditions, nullptr);
    ASSERT_NE(actions, nullptr);
    // Count is one more than the number of classes. The records used are 1 through count - 1, so
    // for conditions that is records 1 to 22 of 23.
    ASSERT_EQ(conditions->count, 1 + kConditionCount);
    ASSERT_EQ(actions->count, 1 + kActionCount);
    EXPECT_EQ(conditions->records[1].nameHash, 0x06F6C178u);
    EXPECT_STREQ(conditions->records[1].name, "ffNodeExists");
    EXPECT_EQ(conditions->records[kConditionCount].nameHash, 0xF4B755C8u);
    EXPECT_STREQ(conditions->records[kConditionCount].name, "ffIsInContact");
    // Starting at 2, each record's hash is compared with the one before it, from record 1 to the
    // last. Strictly increasing hashes show the records are sorted and that no two classes share a
    // hash.
    for (ActionGroupNode* g : {conditions, actions})
        for (uint32_t i = 2; i < g->count; ++i)
            EXPECT_LT(g->records[i - 1].nameHash, g->records[i].nameHash);
    // These two checks tie the constants to the tables above, so adding a line without changing
    // its count fails here.
    EXPECT_EQ(std::size(kExpected), kConditionCount);
    EXPECT_EQ(std::size(kExpectedActions), kActionCount);
}

TEST_F(StockTablesTest, EveryClassHasItsNameLayoutAndKeysInOrder)
{
    uint32_t index = 0;
    for (const Expected& x : All())
    {
        SCOPED_TRACE(x.name);
        // The first kConditionCount entries from All() are conditions and the rest are actions.
        const bool condition = index++ < kConditionCount;
        const ActionTableRecord* r = Find(x.name, condition);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->handler, nullptr);
        // create builds a new instance that the test owns and frees with Release.
        CFActionListEntry* e = r->create(nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->GetName(), x.name.c_str());
        EXPECT_EQ(e->m_layoutHash, x.layout);
        // Actions must derive from CFAction and conditions must not.
        EXPECT_EQ(dynamic_cast<CFAction*>(e) != nullptr, !condition);
        std::vector<uint32_t> keys;
        ReflectedParamIterator it{};
        // Collects the keys in iteration order. Each key is also looked up by FindParam, which
        // must succeed (return 1) and point at the same storage the iterator reported, so lookup
        // and iteration agree.
        while (e->IterateParams(&it))
        {
            keys.push_back(it.current.nameHash);
            ReflectedParam found{};
            EXPECT_EQ(e->FindParam(it.current.nameHash, &found), 1);
            // This compares value pointers, not the values they point to.
            EXPECT_EQ(found.value, it.current.value);
        }
        EXPECT_EQ(keys, x.keys);
        e->Release();
    }
}

TEST_F(StockTablesTest, ParameterQueriesAnswerByClass)
{
    // Names mapped to a three-bit mask: bit 0 is HasParamsToUpdate, bit 1 is HasParamsToDetach and
    // bit 2 is HasParamsToBind. Classes not listed default to 4, bind only. For example, 6 means
    // detach and bind but not update, and 0 means none of the three.
    const std::map<std::string, int> special = {
        {"ffEvaluateExpression", 7},
        {"faExecuteActionList", 7},
        {"faAddRenderCallback", 7},
        {"faUpdateTrackingCamera", 6},
        {"ffTestBool", 0},
        {"ffTransitionConditionStringMatch", 0},
    };
    uint32_t index = 0;
    for (const Expected& x : All())
    {
        SCOPED_TRACE(x.name);
        const ActionTableRecord* r = Find(x.name, index++ < kConditionCount);
        ASSERT_NE(r, nullptr);
        CFActionListEntry* e = r->create(nullptr);
        const int expected = special.count(x.name) ? special.at(x.name) : 4;
        EXPECT_EQ(e->HasParamsToUpdate(), expected & 1);
        EXPECT_EQ(e->HasParamsToDetach(), (expected >> 1) & 1);
        EXPECT_EQ(e->HasParamsToBind(), (expected >> 2) & 1);
        e->Release();
    }
}

TEST_F(StockTablesTest, StoredValuesReadBackAndWriteTheSameStream)
{
    ParamServices s{};
    // The hook treats the TokenStream pointer it is given as a TestReader. This holds only because
    // the stream passed to ReadParams below is really a TestReader.
    s.readParamValue = [](TokenStream* stream, const ReflectedParam& p)
    { return reinterpret_cast<TestReader*>(stream)->Read(p); };
    InstallParamServices(s);
    uint32_t index = 0;
    for (const Expected& x : All())
    {
        SCOPED_TRACE(x.name);
        const bool condition = index++ < kConditionCount;
        const ActionTableRecord* r = Find(x.name, condition);
        ASSERT_NE(r, nullptr);
        CFActionListEntry* source = r->create(nullptr);
        // InitParams runs first so that kinds FillValues skips hold their tabled defaults rather
        // than whatever create left in them.
        source->InitParams();
        FillValues(source);
        TokenWriter w(TokenWriter::Raw);
        // The header is the class name hash, the group and the layout, in that order. Each is read
        // back below as one 32-bit word with Int().
        w.Hex(qkNameHash(x.name.c_str())).Hex(kStockActionGroup).Hex(source->m_layoutHash);
        WriteValues(w, source);

        // The reader borrows the writer's bytes, so w must stay alive until reading ends.
        TestReader in{w.Bytes().data(), w.Size()};
        const uint32_t nameHash = static_cast<uint32_t>(in.Int());
        const uint32_t group = static_cast<uint32_t>(in.Int());
        const uint32_t layout = static_cast<uint32_t>(in.Int());
        // Looks up the class using only the hashes read back. It must reach the very record the
        // class was created from.
        const ActionTableRecord* found =
            condition ? FindCondition(nameHash, group) : FindAction(nameHash, group);
        ASSERT_EQ(found, r);
        CFActionListEntry* copy = found->create(nullptr);
        // The copy must accept the layout hash that was written for the source.
        ASSERT_TRUE(copy->AcceptsLayout(layout));
        // ReadParams calls the installed hook once for each parameter.
        copy->ReadParams(reinterpret_cast<TokenStream*>(&in));
        // No read ran short, and every byte written was consumed, so reader and writer agree on
        // the size of each kind.
        EXPECT_FALSE(in.failed);
        EXPECT_EQ(in.pos, w.Size());

        // Writes the copy with the same header and compares the bytes. A match shows that Read
        // restored each streamed value exactly as it was written.
        TokenWriter again(TokenWriter::Raw);
        again.Hex(nameHash).Hex(group).Hex(copy->m_layoutHash);
        WriteValues(again, copy);
        EXPECT_EQ(again.Bytes(), w.Bytes());
        source->Release();
        copy->Release();
    }
}

TEST_F(StockTablesTest, InitParamsSetsTheTabledDefaults)
{
    // One expected default. The value is held as a double so float, integer, byte and colour
    // defaults share one field.
    struct Case
    {
        const char* name;
        const char* key; // member name, or 8 hex digits
        double value;
    };
    // Each value is read as the parameter's kind; colours as their first three bytes packed.
    const Case cases[] = {
        {"ffTestInputChannel", "m_compareMode", 3},
        {"ffTestInputChannel", "m_pad", -1},
        {"ffTestNodeCounter", "m_compareMode", 4},
        {"ffIsNearNodeOfType", "m_maximumDistance", 300},
        {"ffIsNearNodeOfType", "FFC05F29", 3},
        {"ffIsNearNodeOfType", "m_outputUnitDirection", 1},
        {"ffAreNodesWithinDistance", "m_distance", 100},
        {"ffTestBool", "AB32A459", 0},
        {"ffTestBool", "8D1E1C70", 1},
        {"ffCrossedTriggerPlane", "m_infinite", 1},
        {"ffCrossedTriggerPlane", "m_temp", -1},
        {"ffNodesHaveLineOfSight", "m_rayRadius", 20},
        {"faAlterColour", "m_srcColour", 0x7F7F7F},
        {"faAlterRGB", "m_destinationColour", 0xFFFFFF},
        {"faAlterRGB", "m_duration", 0},
        {"faAlterToRGB", "m_colour", 0x7F7F7F},
        {"faAlterAlpha", "m_duration", 1},
        {"faAlterScale", "m_destY", 1},
        {"faAlterFromScale", "m_srcX", 1},
        {"faAlterPositionX", "m_destX", 0},
        {"faAlterLightColourOverTime", "m_durationOffset", 1},
        {"faAlterLightIntensityOverTime", "m_destIntensity", 1},
        {"faAlterAlongSpline", "m_loopMode", 1},
        {"faAlterAlongSpline", "m_evalMode", 2},
        {"faAlterAlongSpline", "m_destination", 1000},
        {"faAttachNode", "12D02CFE", 0xF},
        {"faRotateNode", "CE9DEE0C", 1},
        {"faScaleNode", "8AF35E80", 1},
        {"faFollowNode", "20B7399E", 0.5},
        {"faFollowNode", "74FE793C", 1000},
        {"faFollowSpline", "C90940AC", 2},
        {"faFollowSpline", "EDE56387", 1000},
        {"faFollowSpline", "EF521425", 1},
        {"faFollowSpline", "DB1C3FB3", 2},
        {"faIncrementNodeCounter", "C1C2E262", 1},
        {"faPauseNodeTimer", "8D3A8484", 1},
        {"FaSetActionListProperties", "B9EAF449", 2},
        {"FaSetActionListProperties", "DCACE818", 1},
        {"FaSetActionListProperties", "E7102158", 2},
        {"FaSetActionListProperties", "8F73E482", 2},
        {"FaSetActionListProperties", "75EC478C", 1},
        {"faSetDefaultAnim", "DE061B87", 1},
        {"faSetSystemAnimType", "1EAD4C1B", 1},
        {"faSetSystemAnimType", "3AA01F46", 1},
        {"faSetVelocity", "B8A6AE43", 0},
        {"faSetGravityMultiplier", "C4E91D01", 1},
        {"faSetMaterialFriction", "6D76D26C", 0.5},
        {"faSetLightColour", "30EDDDA8", 0x7F7F7F},
        {"faSetLightColourOverTime", "D38B5D87", 1},
        {"faSetLightIntensity", "6E22906C", 1},
        {"faSetLightIntensityOverTime", "D38B5D87", 1},
        {"faFeRenderSetLightColour", "30EDDDA8", 0xFFFFFF},
        {"faFeRenderSetPointLightRadius", "977B3FD7", 100},
        {"faFeRenderSetSpotLightOuterConeAngle", "56BAE418", 60},
        {"faRestartEffect", "C4E6C706", 1},
        {"faRestartEffect", "6A4A1D5F", 1},
        {"faRestartEffect", "A4405091", 0},
        {"faProcessHDR", "930E934A", double(0.9f)},
        {"faProcessHDR", "D6E39B25", 2},
        {"faSetViewportArea", "m_xPosition", -320},
        {"faSetViewportArea", "m_height", 480},
        {"faUpdateTrackingCamera", "83A9B58B", 1},
        {"faUpdateTrackingCamera", "1E0FB618", 1},
        {"faUpdateTrackingCamera", "80224B0E", 2},
        {"faPlaySound", "407CAFA7", static_cast<int32_t>(0x8C17DB9Du)},
        {"faPlaySound", "29958975", 1},
        {"faPlaySound2D", "29958975", 255},
        {"faPlaySound3D", "E355ECB1", 1000},
        {"faPlaySound3D", "C91044B2", 10000},
        {"faStartAmbientSound", "29958975", 255},
        {"faSetAudioStreamEmitterVolume", "29958975", 255},
        {"faSetReverbXbox", "0C7B821B", 2},
        {"faSetReverbGeneric", "63C4C623", 127},
        {"faSetReverbPC", "FD4D3B59", 127},
        {"faStartVideoStream", "122A29CD", 1},
        {"faStartVideoStream", "D0B20F33", 255},
        {"faStartVideoStream", "8D71A407", 1},
        {"faPauseVideoStream", "28D9219C", 1},
        {"faEnableActorNodePhysics", "m_enable", 1},
        {"faEnableActorNodePhysics", "20B7399E", double(0.15f)},
        {"faEnableActorNodePhysics", "3DCAC8E1", double(0.1f)},
        {"faEnableActorNodePhysics", "1F76EF81", 1},
        {"faEnableActorNodePhysics", "F3C79058", 0},
        {"faQuilmEventWindow", "9E02236A", 1},
        {"faQuilmEventWindow", "D58962A2", 0},
        {"faCameraWobble", "m_amplitude", 50},
        {"faCameraWobble", "m_duration", 1},
        {"faCameraWobble", "A61768B8", 2},
        {"faCameraWobble", "m_style", 3},
        {"faDisableStencilShadows", "m_alpha", 64},
        {"faEnableStencilShadows", "m_length", 5000},
        {"faEnableStencilShadows", "m_bias", 0},
        {"faEnableViewport", "m_enable", 1},
        {"faEnablePostProcessingPipeline", "m_enable", 0},
        {"faLockPoolNode", "593B60BF", 0},
        {"faLockPoolNode", "4FFDE81E", 1},
        {"faLockNodeRefAssignment", "4FFDE81E", 1},
        {"faSetPoolReserveSize", "716ECBFF", 0},
        {"faForceSectorLoaded", "m_loaded", 1},
        {"faMakePortalPassable", "C39BEC90", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.key);
        // Condition class names begin "ff", while action names begin "fa" or "Fa", so the second
        // character tells the two apart.
        const bool condition = c.name[1] == 'f';
        const ActionTableRecord* r = Find(c.name, condition);
        ASSERT_NE(r, nullptr);
        CFActionListEntry* e = r->create(nullptr);
        FillValues(e); // defaults must replace whatever was there
        e->InitParams();
        // Uses the same rule as Parse: eight hex digits are taken as a printed key, and anything
        // else is a member name that gets hashed.
        const uint32_t key =
            IsHex8(c.key) ? static_cast<uint32_t>(std::stoul(c.key, nullptr, 16)) : qkNameHash(c.key);
        ReflectedParam p{};
        ASSERT_EQ(e->FindParam(key, &p), 1);
        double v = 0;
        const uint8_t* b = static_cast<const uint8_t*>(p.value);
        // Reads the stored value as the parameter's kind. For Vector3 only x is compared. Int8 is
        // sign-extended and Byte and UInt8 are not.
        switch (p.kindHash)
        {
        case ParamKindHash::Float:
        case ParamKindHash::Vector3:
        {
            float f;
            memcpy(&f, b, 4);
            v = f;
            break;
        }
        case ParamKindHash::Int8:
            v = static_cast<int8_t>(*b);
            break;
        case ParamKindHash::Byte:
        case ParamKindHash::UInt8:
            v = *b;
            break;
        case ParamKindHash::Colour:
            // Packs the first three colour bytes with the first byte highest, so bytes 7F 7F 7F
            // give 0x7F7F7F; the fourth byte is ignored.
            v = b[0] << 16 | b[1] << 8 | b[2];
            break;
        // Any other kind is compared as its first four bytes read as a signed word. For Node this
        // is the name hash.
        default:
        {
            int32_t n;
            memcpy(&n, b, 4);
            v = n;
            break;
        }
        }
        EXPECT_EQ(v, c.value);
        e->Release();
    }
}

// A node default with its search mode, and resource references that start with no package (word 4).
TEST_F(StockTablesTest, StructuredDefaultsSetEveryWord)
{
    // faPlaySound carries both a node default and a resource default.
    const ActionTableRecord* r = Find("faPlaySound", false);
    ASSERT_NE(r, nullptr);
    CFActionListEntry* e = r->create(nullptr);
    // Filling first makes sure InitParams writes each word, not only the ones that happen to be
    // zero.
    FillValues(e);
    e->InitParams();
    ReflectedParam p{};
    // The node parameter's default search mode must be 6.
    ASSERT_EQ(e->FindParam(0x407CAFA7, &p), 1);
    EXPECT_EQ(static_cast<const NodeReference*>(p.value)->searchMode, 6);
    // The resource parameter must start with a zero name hash and package word 4.
    ASSERT_EQ(e->FindParam(0xF912507D, &p), 1);
    EXPECT_EQ(static_cast<const ResourceRef*>(p.value)->nameHash, 0u);
    EXPECT_EQ(static_cast<const ResourceRef*>(p.value)->packageWord, 4u);
    e->Release();
    // Every Resource parameter on these two actions must start with package word 4, and each
    // action must have at least one.
    for (const char* name : {"faSetAnimTreeOnProp", "faSetPropMesh"})
    {
        SCOPED_TRACE(name);
        CFActionListEntry* x = Find(name, false)->create(nullptr);
        FillValues(x);
        x->InitParams();
        ReflectedParamIterator it{};
        int resources = 0;
        while (x->IterateParams(&it))
            if (it.current.kindHash == ParamKindHash::Resource)
            {
                ++resources;
                EXPECT_EQ(static_cast<const ResourceRef*>(it.current.Element())->packageWord, 4u);
            }
        EXPECT_GE(resources, 1);
        x->Release();
    }
}

// The pool-placing default names "$self" by search mode 1; the world actions keep the world's path after
// the reference's words (the named form), and the graph actions' resources start with no package.
TEST_F(StockTablesTest, PoolWorldAndGraphDefaults)
{
    // InitParams must overwrite the filled values with the pool-placing defaults.
    CFActionListEntry* place = Find("faPlacePoolNodes", false)->create(nullptr);
    FillValues(place);
    place->InitParams();
    ReflectedParam p{};
    ASSERT_EQ(place->FindParam(0xF2B386B3, &p), 1);
    // The first node reference must hold exactly this name hash with search mode 1.
    EXPECT_EQ(static_cast<const NodeReference*>(p.value)->nameHash, 0xDC26D74Au);
    EXPECT_EQ(static_cast<const NodeReference*>(p.value)->searchMode, 1);
    // The other node parameter's default name hash is zero.
    ASSERT_EQ(place->FindParam(0x91977C56, &p), 1);
    EXPECT_EQ(static_cast<const NodeReference*>(p.value)->nameHash, 0u);
    place->Release();

    // The shared world parameter must be a Resource in the named form. Its element size, the low
    // 16 bits of sizeAlign, must equal ResourceRefSize for that form. The path that
    // ResourceRefName locates must start empty, and the package word must be 4.
    for (const char* name : {"faCloseWorld", "faLoadWorld"})
    {
        SCOPED_TRACE(name);
        CFActionListEntry* e = Find(name, false)->create(nullptr);
        FillValues(e);
        e->InitParams();
        ASSERT_EQ(e->FindParam(0x46230A47, &p), 1);
        EXPECT_EQ(p.kindHash, ParamKindHash::Resource);
        EXPECT_TRUE(p.flags & kParamFlagResourceNamed);
        EXPECT_EQ(p.sizeAlign & 0xFFFF, ResourceRefSize(kParamFlagResourceNamed));
        char* path = ResourceRefName(p.Element(), p.flags);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path[0], 0);
        EXPECT_EQ(static_cast<const ResourceRef*>(p.value)->packageWord, 4u);
        e->Release();
    }
    // Each of these actions must have exactly one Resource parameter, starting with a zero name
    // hash and package word 4, even after FillValues wrote other values there.
    for (const char* name : {"faAddAnimationToProp", "faAttachAnimGraph", "faCreateAnimGraphInstance",
                             "faDestroyAnimGraphInstance", "faDetachAnimGraph", "faEnablePostProcessingPipeline"})
    {
        SCOPED_TRACE(name);
        CFActionListEntry* e = Find(name, false)->create(nullptr);
        FillValues(e);
        e->InitParams();
        ReflectedParamIterator it{};
        int resources = 0;
        while (e->IterateParams(&it))
            if (it.current.kindHash == ParamKindHash::Resource)
            {
                ++resources;
                EXPECT_EQ(static_cast<const ResourceRef*>(it.current.Element())->nameHash, 0u);
                EXPECT_EQ(static_cast<const ResourceRef*>(it.current.Element())->packageWord, 4u);
            }
        EXPECT_EQ(resources, 1);
        e->Release();
    }
}
