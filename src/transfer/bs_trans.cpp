/*
 * Converts a polygonal figure with its skeletons into a tree of index-linked records and back, and
 * releases such a tree. Packing first measures the figure without touching it, then numbers
 * contours, points and nodes in list order, and those Number fields become the indices by which
 * components, site references and bones name their targets. Rebuilding runs the other way:
 * contours come first, then their sites, then nodes, and bones last, because each stage looks up
 * objects made by the one before. The byte count is computed separately when measuring and when
 * releasing, so a change to the layout has to reach both sums.
 */
#include "transfer/bs_trans.h"

#include <limits>
#include <string>
#include <vector>

#include "figure/messages.h"

namespace BSTrans {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::Vertex;

namespace {

// The size is reported as an int32.
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// Counts the bones that will get a control record. The HasControl test has to stay the same as in
// PackComponent, or the measured size would differ from what is allocated and later summed by
// FreeStructure.
std::int64_t ControlCount(const TConnected* component) {
    std::int64_t count = 0;
    for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
         bone = SIMSET::SucOf<TBone>(bone)) {
        if (bone->HasControl) {
            ++count;
        }
    }
    return count;
}

// Walks the figure without changing it: the structure's size by the layout, or a message when
// some count does not fit its field.
bool Measure(const TPolFigure* figure, std::int64_t& size, std::string& refusal) {
    // Serves both as the running count and as the zero-based index of the contour named in the
    // refusal message.
    std::int64_t contours = 0;
    size = kPackedFigureSize;
    for (auto* contour = SIMSET::FirstOf<TContour>(&figure->Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour)) {
        const std::int64_t points = contour->Points.Cardinal();
        if (points > kMaxCount) {
            refusal = "в контуре " + std::to_string(contours) + " число точек " +
                      std::to_string(points) + " больше " + std::to_string(kMaxCount);
            return false;
        }
        // A contour of 4 points adds 8 + 8 * 4 = 40 bytes.
        size += kPackedContourSize + kPackedPointSize * points;
        ++contours;
    }
    if (contours > kMaxCount) {
        refusal =
            "число контуров " + std::to_string(contours) + " больше " + std::to_string(kMaxCount);
        return false;
    }
    std::int64_t components = 0;
    for (auto* component = SIMSET::FirstOf<TConnected>(&figure->Components); component != nullptr;
         component = SIMSET::SucOf<TConnected>(component)) {
        const auto holes = static_cast<std::int64_t>(component->Holes.size());
        if (holes > kMaxCount) {
            refusal = "в компоненте " + std::to_string(components) + " число дыр " +
                      std::to_string(holes) + " больше " + std::to_string(kMaxCount);
            return false;
        }
        // The braces widen the 32-bit counts before the multiplication, so the products are formed
        // in 64 bits: 100 million nodes give 3,000,000,000 bytes, more than an int32 holds. A
        // component with 1 hole, 3 nodes and 2 bones, one of them with a control point, adds 32 +
        // 2 + 90 + 24 + 8 = 156 bytes.
        size += kPackedComponentSize + kHoleIndexSize * holes +
                kPackedNodeSize * std::int64_t{component->Nodes.Cardinal()} +
                kPackedBoneSize * std::int64_t{component->Bones.Cardinal()} +
                kPackedPointSize * ControlCount(component);
        ++components;
    }
    if (components > kMaxCount) {
        refusal = "число компонент " + std::to_string(components) + " больше " +
                  std::to_string(kMaxCount);
        return false;
    }
    // Tested on the 64-bit total, which is what lets FigureToStructure narrow its result to int32
    // without loss.
    if (size > kMaxSize) {
        refusal = "размер " + std::to_string(size) + " байт больше " + std::to_string(kMaxSize);
        return false;
    }
    return true;
}

// Turns a site pointer into contour index, point index and kind. It reads the Number fields of the
// contour and the point, so the contour loop of FigureToStructure must have run over the whole
// figure first. For nullptr the default record goes out, whose PointIndex is kEmptySite.
PackedSiteRef SiteRef(const Element* site) {
    PackedSiteRef ref;
    if (site == nullptr) {
        return ref;
    }
    const bool vertex = site->IsVertexSite();
    const Point* point = vertex ? static_cast<const Vertex*>(site)->Corner
                                : static_cast<const Edge*>(site)->StartPoint;
    // Measure has limited the counts to 65535, so these indices are at most 65534 and the
    // narrowing loses nothing.
    ref.ContourIndex = static_cast<std::uint16_t>(site->Contour->Number);
    ref.PointIndex = static_cast<std::uint16_t>(point->Number);
    ref.SiteKind = vertex ? 0 : 1;
    return ref;
}

// The vertex at the packed point or the edge that starts there; nullptr for the empty slot. The
// rebuilt contour may start at another point than the packed one (see StructureToFigure), so
// the packed index is first turned into the point's position: every rebuilt point's Number is
// its packed index, and positions run on cyclically from the first point.
Element* SiteOf(const PackedSiteRef& ref, const std::vector<TContour*>& contours) {
    // Tested before the contour is looked up: an empty slot carries ContourIndex 0, which names no
    // contour of its own.
    if (ref.PointIndex == kEmptySite) {
        return nullptr;
    }
    const TContour* contour = contours[ref.ContourIndex];
    // Each point contributes two entries to Elements, its vertex and the edge that starts there.
    const auto count = static_cast<std::size_t>(contour->ElementCount / 2);
    const auto first = static_cast<std::size_t>(SIMSET::FirstOf<Point>(&contour->Points)->Number);
    // Adding count before subtracting keeps the unsigned value from wrapping below zero. With 5
    // points whose Numbers run 3, 4, 0, 1, 2, the packed index 1 gives (1 + 5 - 3) % 5 = 3, the
    // position of the point numbered 1; its edge is then Elements[2 * 3 + 1], entry 7.
    const std::size_t position = (ref.PointIndex + count - first) % count;
    return contour->Elements[2 * position + ref.SiteKind];
}

// Fills one zeroed component record from the component's lists. Contours and points must already
// be numbered, since the outer contour, the holes and the nodes' sites are written as those
// numbers. An array whose count is zero is not allocated and its pointer stays nullptr.
void PackComponent(TConnected* component, PackedComponent& record) {
    record.OuterIndex = static_cast<std::uint16_t>(component->Outer->Number);
    record.NumHoles = static_cast<std::uint16_t>(component->Holes.size());
    if (record.NumHoles > 0) {
        record.HoleIndices = new std::uint16_t[record.NumHoles]();
        for (std::size_t h = 0; h < component->Holes.size(); ++h) {
            record.HoleIndices[h] = static_cast<std::uint16_t>(component->Holes[h]->Number);
        }
    }

    // Bones name their ends by node Number, so all nodes are numbered before any bone is read.
    record.NumNodes = component->Nodes.Cardinal();
    std::int32_t m = 0;
    for (auto* node = SIMSET::FirstOf<TNode>(&component->Nodes); node != nullptr;
         node = SIMSET::SucOf<TNode>(node)) {
        node->Number = m++;
    }
    if (record.NumNodes > 0) {
        record.NodeRecords = new PackedNode[static_cast<std::size_t>(record.NumNodes)]();
        PackedNode* out = record.NodeRecords;
        for (auto* node = SIMSET::FirstOf<TNode>(&component->Nodes); node != nullptr;
             node = SIMSET::SucOf<TNode>(node), ++out) {
            out->X = static_cast<float>(node->X());
            out->Y = static_cast<float>(node->Y());
            out->R = static_cast<float>(node->R());
            out->Site1 = SiteRef(node->Site1);
            out->Site2 = SiteRef(node->Site2);
            out->Site3 = SiteRef(node->Site3);
        }
    }

    record.NumBones = component->Bones.Cardinal();
    std::int32_t controls = 0;
    if (record.NumBones > 0) {
        record.BoneRecords = new PackedBone[static_cast<std::size_t>(record.NumBones)]();
        PackedBone* out = record.BoneRecords;
        for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
             bone = SIMSET::SucOf<TBone>(bone), ++out) {
            out->Node1 = bone->Node1->Number;
            out->Node2 = bone->Node2->Number;
            // Control indices count the curved bones only: bones that are curved, straight, curved
            // get 0, -1, 1.
            out->Control = bone->HasControl ? controls++ : -1;
        }
    }
    record.NumControls = controls;
    if (controls > 0) {
        record.ControlRecords = new PackedPoint[static_cast<std::size_t>(controls)]();
        PackedPoint* out = record.ControlRecords;
        // A second pass, because the number of control points is known only after the first. It
        // visits the bones in the same order with the same test, so the n-th record written here
        // is the one that Control value n refers to.
        for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
             bone = SIMSET::SucOf<TBone>(bone)) {
            if (bone->HasControl) {
                out->X = static_cast<float>(bone->Control.X);
                out->Y = static_cast<float>(bone->Control.Y);
                ++out;
            }
        }
    }
}

}  // namespace

std::int32_t FigureToStructure(TPolFigure* figure, PackedFigure*& structure) {
    if (figure == nullptr) {
        return 0;
    }
    std::int64_t size = 0;
    std::string refusal;
    // Measuring comes before the first allocation and the first write to a Number field, so a
    // refusal has nothing to undo.
    if (!Measure(figure, size, refusal)) {
        ShowMessage(MessageKind::Information, "Фигуру нельзя упаковать: " + refusal);
        return 0;
    }

    auto* header = new PackedFigure();
    header->NumContours = static_cast<std::uint16_t>(figure->Contours.Cardinal());
    if (header->NumContours > 0) {
        header->ContourRecords = new PackedContour[header->NumContours]();
    }
    header->NumComponents = static_cast<std::uint16_t>(figure->Components.Cardinal());
    if (header->NumComponents > 0) {
        header->ComponentRecords = new PackedComponent[header->NumComponents]();
    }

    std::int32_t i = 0;
    for (auto* contour = SIMSET::FirstOf<TContour>(&figure->Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour), ++i) {
        PackedContour& record = header->ContourRecords[i];
        // Components refer to their outer contour, holes and sites through this number, so it is
        // set even for a contour without points.
        contour->Number = i;
        record.IsHole = contour->Hole ? 1 : 0;
        record.Frame = contour->Frame ? 1 : 0;
        record.NumPoints = static_cast<std::uint16_t>(contour->Points.Cardinal());
        // The loop's increment still runs on continue, so i stays in step with the contour list.
        if (record.NumPoints == 0) {
            continue;
        }
        record.PointRecords = new PackedPoint[record.NumPoints]();
        std::int32_t j = 0;
        for (auto* p = SIMSET::FirstOf<Point>(&contour->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p), ++j) {
            p->Number = j;
            record.PointRecords[j].X = static_cast<float>(p->X);
            record.PointRecords[j].Y = static_cast<float>(p->Y);
        }
    }

    std::int32_t k = 0;
    // Starts only after the loop above has numbered the whole figure, since a component may name a
    // contour anywhere in the list.
    for (auto* component = SIMSET::FirstOf<TConnected>(&figure->Components); component != nullptr;
         component = SIMSET::SucOf<TConnected>(component), ++k) {
        PackComponent(component, header->ComponentRecords[k]);
    }

    header->TracingTime = figure->TracingTime;
    header->SpanTreeTime = figure->SpanTreeTime;
    header->SkeletonTime = figure->SkeletonTime;
    header->PruningTime = figure->PruningTime;
    header->TotalTime = figure->TotalTime;

    // The previous structure is released only once the new one is complete; the call does nothing
    // when the reference is nullptr.
    FreeStructure(structure);
    structure = header;
    return static_cast<std::int32_t>(size);
}

// Rebuilds the lists by appending in index order, so list order matches the packed order of
// contours, nodes and bones. The vectors contours and nodes translate packed indices back to
// pointers; the indices are used as they stand, which is why the structure must be one that
// FigureToStructure made.
TPolFigure* StructureToFigure(const PackedFigure* structure) {
    if (structure == nullptr) {
        return nullptr;
    }
    auto* figure = new TPolFigure();

    std::vector<TContour*> contours(structure->NumContours);
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const PackedContour& record = structure->ContourRecords[i];
        TContour* contour = figure->NewContour();
        contour->Hole = record.IsHole == 1;
        contour->Frame = record.Frame == 1;
        for (std::size_t j = 0; j < record.NumPoints; ++j) {
            contour->AddPoint(record.PointRecords[j].X, record.PointRecords[j].Y);
            SIMSET::LastOf<Point>(&contour->Points)->Number = static_cast<std::int32_t>(j);
        }
        contours[i] = contour;
    }
    // A packed contour starts at its lowest point, but building the sites starts it again at the
    // lowest of the single precision coordinates, which may be a neighbour that now ties with
    // it; SiteOf allows for that.
    figure->PrepareSites();

    std::vector<TNode*> nodes;
    for (std::size_t k = 0; k < structure->NumComponents; ++k) {
        const PackedComponent& record = structure->ComponentRecords[k];
        auto* component = new TConnected();
        component->Into(&figure->Components);
        component->Outer = contours[record.OuterIndex];
        for (std::size_t h = 0; h < record.NumHoles; ++h) {
            component->Holes.push_back(contours[record.HoleIndices[h]]);
        }

        // Node indices restart at 0 in each component, so the table is reset here; the vector is
        // reused to save allocations.
        nodes.assign(static_cast<std::size_t>(record.NumNodes), nullptr);
        for (std::int32_t m = 0; m < record.NumNodes; ++m) {
            const PackedNode& packed = record.NodeRecords[m];
            auto* node = new TNode();
            node->Number = m;
            node->SetDisc(TDisc(packed.X, packed.Y, packed.R));
            node->Site1 = SiteOf(packed.Site1, contours);
            node->Site2 = SiteOf(packed.Site2, contours);
            node->Site3 = SiteOf(packed.Site3, contours);
            node->Into(&component->Nodes);
            nodes[static_cast<std::size_t>(m)] = node;
        }

        for (std::int32_t b = 0; b < record.NumBones; ++b) {
            const PackedBone& packed = record.BoneRecords[b];
            auto* bone = new TBone();
            bone->Component = component;
            bone->Node1 = nodes[static_cast<std::size_t>(packed.Node1)];
            bone->Node2 = nodes[static_cast<std::size_t>(packed.Node2)];
            // A bone packed with -1 gets no SetControl call and has no entry in ControlRecords.
            if (packed.Control != -1) {
                const PackedPoint& control = record.ControlRecords[packed.Control];
                bone->SetControl(control.X, control.Y);
            }
            bone->Into(&component->Bones);
            bone->Node1->AddBone(bone);
            bone->Node2->AddBone(bone);
        }
    }
    return figure;
}

// Works from the leaves up: the arrays hanging from a record go before the array that holds the
// record, and the header goes last. The size is summed from the stored counts along the way.
std::int32_t FreeStructure(PackedFigure*& structure) {
    if (structure == nullptr) {
        return 0;
    }
    std::int64_t size = 0;
    for (std::size_t i = 0; i < structure->NumContours; ++i) {
        const PackedContour& record = structure->ContourRecords[i];
        // Deleting nullptr has no effect, so contours without points need no test of their own.
        delete[] record.PointRecords;
        size += kPackedPointSize * std::int64_t{record.NumPoints};
    }
    for (std::size_t k = 0; k < structure->NumComponents; ++k) {
        const PackedComponent& record = structure->ComponentRecords[k];
        delete[] record.HoleIndices;
        delete[] record.NodeRecords;
        delete[] record.BoneRecords;
        delete[] record.ControlRecords;
        size += kHoleIndexSize * std::int64_t{record.NumHoles} +
                kPackedNodeSize * std::int64_t{record.NumNodes} +
                kPackedBoneSize * std::int64_t{record.NumBones} +
                kPackedPointSize * std::int64_t{record.NumControls};
    }
    delete[] structure->ComponentRecords;
    size += kPackedComponentSize * std::int64_t{structure->NumComponents};
    delete[] structure->ContourRecords;
    // The counts live in the header, so this sum has to be taken before the header is deleted.
    size += kPackedContourSize * std::int64_t{structure->NumContours};
    delete structure;
    size += kPackedFigureSize;
    // Clears the caller's own pointer, so a repeated call returns 0 instead of releasing the
    // blocks twice.
    structure = nullptr;
    return static_cast<std::int32_t>(size);
}

}  // namespace BSTrans
