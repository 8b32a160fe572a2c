// The source folders must form a directed acyclic graph through their includes, and each layer
// may include only itself and the layers below it. A cycle between folders means two concepts
// have grown into one another; the shared records belong in a lower folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The two front ends stand side by side above the engine; neither includes the other.
const std::vector<std::string> layers = {"QuarryCore", "QuarryEngine", "cli", "Quarry"};
const std::set<std::string> frontEnds = {"cli", "Quarry"};

using Graph = std::map<std::string, std::set<std::string>>;

// Folder ("QuarryCore/Monitor") to the folders its files include.
Graph includeGraph() {
    Graph graph;
    const fs::path root = QUARRY_SOURCE_DIR;
    for (const auto& layer : layers) {
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const auto rel = fs::relative(entry.path(), root);
            auto it = rel.begin();
            const std::string top = (it++)->string();
            if (std::next(it) == rel.end()) continue; // a file directly in the layer's folder
            const std::string from = top + "/" + it->string();
            graph[from];
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                static const std::string marker = "#include \"";
                if (line.rfind(marker, 0) != 0) continue;
                const std::string target = line.substr(marker.size());
                const auto first = target.find('/');
                if (first == std::string::npos) continue;
                const auto second = target.find('/', first + 1);
                if (second == std::string::npos) continue;
                const std::string to = target.substr(0, second);
                if (to != from &&
                    std::find(layers.begin(), layers.end(), to.substr(0, first)) != layers.end())
                    graph[from].insert(to);
            }
        }
    }
    return graph;
}

// The first cycle found, as the path of folders that closes it; empty when there is none.
std::vector<std::string> findCycle(const Graph& graph) {
    std::map<std::string, int> state; // 1 on the current path, 2 finished
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        auto found = graph.find(node);
        if (found != graph.end()) {
            for (const auto& next : found->second) {
                if (state[next] == 1) {
                    cycle.assign(std::find(path.begin(), path.end(), next), path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (const auto& [node, edges] : graph)
        if (state[node] == 0 && visit(node)) return cycle;
    return {};
}

std::string joined(const std::vector<std::string>& nodes) {
    std::string text;
    for (const auto& node : nodes) text += (text.empty() ? "" : " -> ") + node;
    return text;
}

TEST(FolderGraph, HasNoCycle) {
    const auto graph = includeGraph();
    ASSERT_TRUE(graph.count("QuarryCore/JSON"));
    EXPECT_EQ(joined(findCycle(graph)), "");
}

TEST(FolderGraph, LayersIncludeOnlyThemselvesAndLower) {
    for (const auto& [from, edges] : includeGraph()) {
        const auto fromLayer =
            std::find(layers.begin(), layers.end(), from.substr(0, from.find('/')));
        for (const auto& to : edges) {
            const auto toLayer =
                std::find(layers.begin(), layers.end(), to.substr(0, to.find('/')));
            EXPECT_LE(toLayer - layers.begin(), fromLayer - layers.begin()) << from << " -> " << to;
            if (*toLayer != *fromLayer)
                EXPECT_FALSE(frontEnds.count(*toLayer) && frontEnds.count(*fromLayer))
                    << from << " -> " << to;
        }
    }
}

TEST(FolderGraph, CycleFinderNamesTheCycle) {
    const Graph graph = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}};
    EXPECT_EQ(joined(findCycle(graph)), "a -> b -> c -> a");
    EXPECT_EQ(joined(findCycle({{"a", {"b"}}, {"b", {}}, {"c", {"a", "b"}}})), "");
}

} // namespace QUARRY_UNIT
} // namespace
