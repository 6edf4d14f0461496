#include "Processors/PDFDocument.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "Core/QuilletError.h"

namespace Quillet::PDFProcessor {

namespace {

using Code = QuilletError::Code;

// Far above every bound, so that sums and products of counts past a bound stay past it.
constexpr std::int64_t saturated = std::numeric_limits<std::int64_t>::max() / 4;

std::int64_t plus(std::int64_t a, std::int64_t b)
{
    return std::min(saturated, a + b);
}

std::int64_t times(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > saturated / b ? saturated : a * b;
}

// Decodes a content stream into memory; a small stream that inflates past what is left of the
// page's content budget is refused.
class ContentSink : public Pipeline
{
public:
    ContentSink(std::string& data, std::int64_t limit) : Pipeline("page content", nullptr), m_data(data), m_limit(limit)
    { }
    void write(unsigned char const* data, size_t length) override
    {
        if (static_cast<std::int64_t>(m_data.size() + length) > m_limit) {
            m_isOverflowing = true;
            throw QuilletError(Code::workloadTooLarge, "page content too large");
        }
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override { }
    bool isOverflowing() const noexcept { return m_isOverflowing; }

private:
    std::string& m_data;
    std::int64_t m_limit;
    bool m_isOverflowing = false;
};

std::string objectKey(QPDFObjectHandle& object)
{
    return std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration());
}

std::int64_t wholeNumber(QPDFObjectHandle value, std::int64_t fallback)
{
    if (!value.isNumber())
        return fallback;
    const double number = value.getNumericValue();
    if (!(number > 0))
        return 0;
    return number >= static_cast<double>(saturated) ? saturated : static_cast<std::int64_t>(number);
}

// How many colour components a colour space gives each pixel; 4 when it cannot be told, as
// a renderer ends up with four bytes a pixel anyway.
std::int64_t components(QPDFObjectHandle space)
{
    static const std::map<std::string, std::int64_t> named{{"/DeviceGray", 1}, {"/G", 1}, {"/CalGray", 1},
        {"/DeviceRGB", 3}, {"/RGB", 3}, {"/CalRGB", 3}, {"/Lab", 3}, {"/DeviceCMYK", 4}, {"/CMYK", 4}, {"/Indexed", 1},
        {"/I", 1}, {"/Separation", 1}, {"/Pattern", 1}};
    if (space.isName()) {
        const auto found = named.find(space.getName());
        return found == named.end() ? 4 : found->second;
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName())
        return 4;
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/ICCBased" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isStream())
        return std::clamp<std::int64_t>(wholeNumber(space.getArrayItem(1).getDict().getKey("/N"), 4), 1, 32);
    if (family == "/DeviceN" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isArray())
        return std::clamp<std::int64_t>(space.getArrayItem(1).getArrayNItems(), 1, 32);
    const auto found = named.find(family);
    return found == named.end() ? 4 : found->second;
}

struct ImageSize
{
    std::int64_t bytes = 0;
    std::int64_t longerSide = 0;
};

// Decoded bytes of an image of `width` × `height` pixels, rows padded to whole bytes.
ImageSize imageSize(std::int64_t width, std::int64_t height, std::int64_t componentCount, std::int64_t bits)
{
    const std::int64_t side = std::max(width, height);
    // Past the side bound the page is refused anyway; clamping keeps the product finite.
    width = std::min<std::int64_t>(width, 1 << 24);
    height = std::min<std::int64_t>(height, 1 << 24);
    const std::int64_t rowBytes = (width * componentCount * std::clamp<std::int64_t>(bits, 1, 16) + 7) / 8;
    return {times(rowBytes, height), side};
}

ImageSize imageSize(QPDFObjectHandle dictionary)
{
    const bool isMask = dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue();
    return imageSize(wholeNumber(dictionary.getKey("/Width"), 0), wholeNumber(dictionary.getKey("/Height"), 0),
        isMask ? 1 : components(dictionary.getKey("/ColorSpace")),
        isMask ? 1 : wholeNumber(dictionary.getKey("/BitsPerComponent"), 8));
}

// Everything a page's content asks of the renderer. Each content stream (the page's, a form's, a
// tiling pattern's, a glyph of a Type 3 font, an annotation's appearance) is decoded and tokenised
// once per page, iteratively; how often the renderer would run it comes from how often it is
// drawn, multiplied out over the nesting without running it again.
class Walk
{
public:
    explicit Walk(QPDFObjectHandle page) : m_page(page) { }

    PageWorkload run()
    {
        QPDFPageObjectHelper helper(m_page);
        QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
        std::vector<QPDFObjectHandle> contents;
        QPDFObjectHandle value = m_page.getKey("/Contents");
        if (value.isStream()) {
            contents.push_back(value);
        } else if (value.isArray()) {
            for (int index = 0; index < value.getArrayNItems(); ++index) {
                if (value.getArrayItem(index).isStream())
                    contents.push_back(value.getArrayItem(index));
            }
        }
        m_nodes.push_back(Node{std::move(contents), resources, false, false, 0, 0, 0, {}});
        addAnnotations(resources);
        for (std::size_t index = 0; index < m_nodes.size(); ++index)
            parse(index);
        const Cost cost = costOf(0);
        return PageWorkload{cost.operators, cost.depth, m_imageBytes, cost.drawnImageBytes, m_longestImageSide};
    }

private:
    struct Child
    {
        std::size_t node;
        std::int64_t count;
    };
    struct Node
    {
        std::vector<QPDFObjectHandle> streams;
        QPDFObjectHandle resources;
        bool isNested;
        // A Type 3 font: one glyph costs what its dearest glyph procedure costs.
        bool isGlyphSet;
        // The nesting of the first path found to it: never more than its deepest.
        std::int64_t depth;
        std::int64_t operators = 0;
        std::int64_t drawnImageBytes = 0;
        std::vector<Child> children;
    };
    struct Cost
    {
        std::int64_t operators = 0;
        std::int64_t drawnImageBytes = 0;
        std::int64_t depth = 0;
    };

    // The renderer draws every annotation's normal appearance (each state counted: which one shows
    // depends on the annotation's state).
    void addAnnotations(QPDFObjectHandle& pageResources)
    {
        QPDFObjectHandle annotations = m_page.getKey("/Annots");
        if (!annotations.isArray())
            return;
        const int count = annotations.getArrayNItems();
        m_nodes.front().operators = plus(m_nodes.front().operators, count);
        for (int index = 0; index < count; ++index) {
            QPDFObjectHandle annotation = annotations.getArrayItem(index);
            if (!annotation.isDictionary())
                continue;
            QPDFObjectHandle appearances = annotation.getKey("/AP");
            QPDFObjectHandle normal = appearances.isDictionary() ? appearances.getKey("/N") : QPDFObjectHandle();
            if (normal.isStream()) {
                addChild(0, formNode(normal, pageResources, 0), 1);
            } else if (normal.isDictionary()) {
                for (const std::string& state : normal.getKeys()) {
                    QPDFObjectHandle stream = normal.getKey(state);
                    if (stream.isStream())
                        addChild(0, formNode(stream, pageResources, 0), 1);
                }
            }
        }
    }

    // The node for a content stream drawn with `stream`'s own resources, or with its caller's
    // (node `caller`) when it has none, as the renderer falls back to them.
    // The depth of a stream drawn by node `caller`. A chain of forms thousands deep is refused as
    // soon as its first path passes the bound, before the rest of it is read.
    std::int64_t nested(std::size_t caller) const
    {
        const std::int64_t depth = m_nodes[caller].depth + 1;
        if (depth > maximumFormDepth)
            throw QuilletError(Code::workloadTooLarge, "forms nested too deep");
        return depth;
    }

    // Nodes are added while others are parsed: callers pass handles by value and add children through
    // addChild, never through a reference into m_nodes.
    void addChild(std::size_t parent, std::size_t child, std::int64_t count)
    {
        m_nodes[parent].children.push_back({child, count});
    }

    std::size_t formNode(QPDFObjectHandle& stream, QPDFObjectHandle callerResources, std::size_t caller)
    {
        QPDFObjectHandle own = stream.getDict().getKey("/Resources");
        const bool inherits = !own.isDictionary();
        const std::string key = objectKey(stream) + (inherits ? " in " + std::to_string(caller) : "");
        const auto [found, isNew] = m_known.try_emplace(key, m_nodes.size());
        if (isNew)
            m_nodes.push_back(Node{{stream}, inherits ? callerResources : own, true, false, nested(caller), 0, 0, {}});
        return found->second;
    }

    std::size_t glyphSetNode(QPDFObjectHandle& font, QPDFObjectHandle callerResources, std::size_t caller)
    {
        const std::string key = font.isIndirect() ? "font " + objectKey(font) : "font in " + std::to_string(caller);
        const auto [found, isNew] = m_known.try_emplace(key, m_nodes.size());
        if (!isNew)
            return found->second;
        m_nodes.push_back(Node{{}, {}, false, true, m_nodes[caller].depth, 0, 0, {}});
        const std::size_t set = found->second;
        QPDFObjectHandle own = font.getKey("/Resources");
        QPDFObjectHandle resources = own.isDictionary() ? own : callerResources;
        QPDFObjectHandle procedures = font.getKey("/CharProcs");
        if (procedures.isDictionary()) {
            for (const std::string& name : procedures.getKeys()) {
                QPDFObjectHandle procedure = procedures.getKey(name);
                if (!procedure.isStream())
                    continue;
                const std::string glyphKey = objectKey(procedure) + " glyph of " + std::to_string(set);
                const auto [glyph, isNewGlyph] = m_known.try_emplace(glyphKey, m_nodes.size());
                if (isNewGlyph)
                    m_nodes.push_back(Node{{procedure}, resources, true, false, nested(set), 0, 0, {}});
                addChild(set, glyph->second, 1);
            }
        }
        return set;
    }

    // What drawing with name `name` from `category` of the node's resources adds.
    QPDFObjectHandle resource(std::size_t node, const char* category, const std::string& name)
    {
        QPDFObjectHandle resources = m_nodes[node].resources;
        if (!resources.isDictionary())
            return {};
        QPDFObjectHandle group = resources.getKey(category);
        return group.isDictionary() ? group.getKey(name) : QPDFObjectHandle();
    }

    void addImage(std::size_t node, const ImageSize& size, std::int64_t draws)
    {
        m_longestImageSide = std::max(m_longestImageSide, size.longerSide);
        m_nodes[node].drawnImageBytes = plus(m_nodes[node].drawnImageBytes, times(size.bytes, draws));
    }

    void drawImageObject(std::size_t node, QPDFObjectHandle& image)
    {
        QPDFObjectHandle dictionary = image.getDict();
        ImageSize size = imageSize(dictionary);
        for (const char* mask : {"/SMask", "/Mask"}) {
            QPDFObjectHandle attached = dictionary.getKey(mask);
            if (attached.isStream()) {
                const ImageSize extra = imageSize(attached.getDict());
                size.bytes = plus(size.bytes, extra.bytes);
                size.longerSide = std::max(size.longerSide, extra.longerSide);
            }
        }
        addImage(node, size, 1);
        if (m_images.insert(objectKey(image)).second)
            m_imageBytes = plus(m_imageBytes, size.bytes);
    }

    void draw(std::size_t node, const std::string& name)
    {
        QPDFObjectHandle object = resource(node, "/XObject", name);
        if (!object.isStream())
            return;
        QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Image")
            drawImageObject(node, object);
        else if (subtype.isName() && subtype.getName() == "/Form")
            addChild(node, formNode(object, m_nodes[node].resources, node), 1);
    }

    // A soft mask of an extended graphics state is a form the renderer draws when it is set.
    void setGraphicsState(std::size_t node, const std::string& name)
    {
        QPDFObjectHandle state = resource(node, "/ExtGState", name);
        QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : QPDFObjectHandle();
        QPDFObjectHandle group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle();
        if (group.isStream())
            addChild(node, formNode(group, m_nodes[node].resources, node), 1);
    }

    // The graphics state the walk follows: what painting and showing text would run.
    struct State
    {
        std::optional<std::size_t> fillPattern;
        std::optional<std::size_t> strokePattern;
        std::optional<std::size_t> glyphs;
    };

    std::optional<std::size_t> pattern(std::size_t node, const std::string& name)
    {
        QPDFObjectHandle object = resource(node, "/Pattern", name);
        if (!object.isStream())
            return std::nullopt; // shading patterns have no content
        return formNode(object, m_nodes[node].resources, node);
    }

    void parse(std::size_t index)
    {
        std::string data;
        for (QPDFObjectHandle& stream : m_nodes[index].streams) {
            ContentSink sink(data, maximumPageContentBytes - m_contentBytes);
            bool filtered = false;
            stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true);
            if (sink.isOverflowing())
                throw QuilletError(Code::workloadTooLarge, "page content too large");
            data += '\n';
        }
        m_contentBytes += static_cast<std::int64_t>(data.size());
        if (data.empty())
            return;

        Buffer buffer(reinterpret_cast<unsigned char*>(data.data()), data.size());
        auto input = std::make_shared<BufferInputSource>("page content", &buffer);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::vector<State> states{State{}};
        std::string lastName;
        std::int64_t stringBytes = 0;
        // The keys and values of an inline image's dictionary, between BI and ID.
        std::map<std::string, QPDFTokenizer::Token> inlineImage;
        std::string inlineKey;
        bool inInlineImage = false;
        for (;;) {
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "page content", true);
            const auto type = token.getType();
            if (type == QPDFTokenizer::tt_eof)
                break;
            if (type == QPDFTokenizer::tt_name) {
                lastName = token.getValue();
                if (inInlineImage) {
                    if (inlineKey.empty()) {
                        inlineKey = lastName;
                    } else {
                        inlineImage[inlineKey] = token;
                        inlineKey.clear();
                    }
                }
                continue;
            }
            if (type == QPDFTokenizer::tt_string) {
                stringBytes += static_cast<std::int64_t>(token.getValue().size());
                continue;
            }
            if (type != QPDFTokenizer::tt_word) {
                if (inInlineImage && !inlineKey.empty()) {
                    inlineImage[inlineKey] = token;
                    inlineKey.clear();
                }
                continue;
            }
            if (++m_parsedOperators > maximumPageOperators)
                throw QuilletError(Code::workloadTooLarge, "too many content operators");
            m_nodes[index].operators = plus(m_nodes[index].operators, 1);
            const std::string& op = token.getValue();
            State& state = states.back();
            if (op == "BI") {
                inInlineImage = true;
                inlineImage.clear();
                inlineKey.clear();
            } else if (op == "ID") {
                inInlineImage = false;
                drawInlineImage(index, inlineImage);
                tokenizer.expectInlineImage(input);
                tokenizer.readToken(input, "page content", true);
            } else if (op == "Do") {
                draw(index, lastName);
            } else if (op == "gs") {
                setGraphicsState(index, lastName);
            } else if (op == "q") {
                states.push_back(state);
            } else if (op == "Q") {
                if (states.size() > 1)
                    states.pop_back();
            } else if (op == "Tf") {
                QPDFObjectHandle font = resource(index, "/Font", lastName);
                const bool isType3 = font.isDictionary() && font.getKey("/Subtype").isName()
                    && font.getKey("/Subtype").getName() == "/Type3";
                state.glyphs
                    = isType3 ? std::optional(glyphSetNode(font, m_nodes[index].resources, index)) : std::nullopt;
            } else if (op == "scn") {
                state.fillPattern = lastName.empty() ? std::nullopt : pattern(index, lastName);
            } else if (op == "SCN") {
                state.strokePattern = lastName.empty() ? std::nullopt : pattern(index, lastName);
            } else if (op == "cs" || op == "sc" || op == "g" || op == "rg" || op == "k") {
                state.fillPattern.reset();
            } else if (op == "CS" || op == "SC" || op == "G" || op == "RG" || op == "K") {
                state.strokePattern.reset();
            } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
                // One glyph a byte: Type 3 fonts have single-byte codes.
                if (state.glyphs)
                    addChild(index, *state.glyphs, std::max<std::int64_t>(1, stringBytes));
                if (state.fillPattern)
                    addChild(index, *state.fillPattern, 1);
            } else if (isPainting(op)) {
                const bool fills = op != "S" && op != "s";
                const bool strokes = op == "S" || op == "s" || op[0] == 'B' || op[0] == 'b';
                if (fills && state.fillPattern)
                    addChild(index, *state.fillPattern, 1);
                if (strokes && state.strokePattern)
                    addChild(index, *state.strokePattern, 1);
            }
            lastName.clear();
            stringBytes = 0;
        }
    }

    static bool isPainting(const std::string& op)
    {
        return op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*" || op == "S"
            || op == "s";
    }

    void drawInlineImage(std::size_t node, const std::map<std::string, QPDFTokenizer::Token>& entries)
    {
        auto value = [&](const char* shortKey, const char* longKey) -> QPDFObjectHandle {
            auto found = entries.find(shortKey);
            if (found == entries.end())
                found = entries.find(longKey);
            if (found == entries.end())
                return {};
            const QPDFTokenizer::Token& token = found->second;
            if (token.getType() == QPDFTokenizer::tt_integer || token.getType() == QPDFTokenizer::tt_real)
                return QPDFObjectHandle::newReal(token.getValue());
            if (token.getType() == QPDFTokenizer::tt_name)
                return QPDFObjectHandle::newName(token.getValue());
            if (token.getType() == QPDFTokenizer::tt_bool)
                return QPDFObjectHandle::newBool(token.getValue() == "true");
            return {};
        };
        QPDFObjectHandle mask = value("/IM", "/ImageMask");
        const bool isMask = mask.isBool() && mask.getBoolValue();
        QPDFObjectHandle space = value("/CS", "/ColorSpace");
        // A named colour space of the resources, such as an indexed one.
        if (space.isName() && components(space) == 4 && space.getName() != "/DeviceCMYK" && space.getName() != "/CMYK")
            space = resource(node, "/ColorSpace", space.getName());
        const ImageSize size = imageSize(wholeNumber(value("/W", "/Width"), 0), wholeNumber(value("/H", "/Height"), 0),
            isMask ? 1 : components(space), isMask ? 1 : wholeNumber(value("/BPC", "/BitsPerComponent"), 8));
        addImage(node, size, 1);
        m_imageBytes = plus(m_imageBytes, size.bytes);
    }

    // The cost of running node `root` once, from the costs of what it draws, each computed once.
    // A node met again while it is being drawn is a loop the renderer refuses to follow: it adds
    // nothing.
    Cost costOf(std::size_t root)
    {
        std::vector<std::optional<Cost>> costs(m_nodes.size());
        std::vector<bool> open(m_nodes.size(), false);
        std::vector<std::size_t> pending{root};
        while (!pending.empty()) {
            const std::size_t index = pending.back();
            const Node& node = m_nodes[index];
            if (costs[index]) {
                pending.pop_back();
                continue;
            }
            if (!open[index]) {
                open[index] = true;
                for (const Child& child : node.children) {
                    if (!costs[child.node] && !open[child.node])
                        pending.push_back(child.node);
                }
                continue;
            }
            Cost cost{node.operators, node.drawnImageBytes, 0};
            for (const Child& child : node.children) {
                const Cost part = costs[child.node].value_or(Cost{});
                if (node.isGlyphSet) {
                    cost.operators = std::max(cost.operators, part.operators);
                    cost.drawnImageBytes = std::max(cost.drawnImageBytes, part.drawnImageBytes);
                } else {
                    cost.operators = plus(cost.operators, times(part.operators, child.count));
                    cost.drawnImageBytes = plus(cost.drawnImageBytes, times(part.drawnImageBytes, child.count));
                }
                cost.depth = std::max(cost.depth, part.depth);
            }
            if (node.isNested)
                cost.depth = plus(cost.depth, 1);
            costs[index] = cost;
            open[index] = false;
            pending.pop_back();
        }
        return costs[root].value_or(Cost{});
    }

    QPDFObjectHandle m_page;
    std::vector<Node> m_nodes;
    std::map<std::string, std::size_t> m_known;
    std::set<std::string> m_images;
    std::int64_t m_imageBytes = 0;
    std::int64_t m_longestImageSide = 0;
    std::int64_t m_contentBytes = 0;
    std::int64_t m_parsedOperators = 0;
};

} // namespace

PageWorkload pageWorkload(const PDFDocument& document, std::int64_t pageIndex, PageUse use)
try {
    const std::vector<QPDFObjectHandle>& pages = document.m_qpdf->getAllPages();
    if (pageIndex < 0 || pageIndex >= static_cast<std::int64_t>(pages.size()))
        throw QuilletError(Code::invalidPDF, "no such page");
    const PageWorkload workload = Walk(pages[static_cast<std::size_t>(pageIndex)]).run();
    if (workload.operators > maximumPageOperators)
        throw QuilletError(Code::workloadTooLarge, "too many content operators");
    if (workload.formDepth > maximumFormDepth)
        throw QuilletError(Code::workloadTooLarge, "forms nested too deep");
    if (use == PageUse::rendering) {
        if (workload.longestImageSide > maximumImageSide)
            throw QuilletError(Code::workloadTooLarge, "image too large to draw");
        if (workload.imageBytes > maximumPageImageBytes)
            throw QuilletError(Code::workloadTooLarge, "page images too large");
        if (workload.drawnImageBytes > maximumPageDrawnImageBytes)
            throw QuilletError(Code::workloadTooLarge, "page images drawn too often");
    }
    return workload;
} catch (const QuilletError&) {
    throw;
} catch (const std::exception& error) {
    // qpdf reads lazily: a damaged object can surface here first.
    throw QuilletError(Code::invalidPDF, error.what());
}

} // namespace Quillet::PDFProcessor
