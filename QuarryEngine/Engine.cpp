// Anchors the engine library until its first module lands.
namespace quarry {
int quarryEngineAnchor = 0;
}
