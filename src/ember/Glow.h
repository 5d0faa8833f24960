#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The subset of Glow, the Ember+ data schema in BER, that the provider
// speaks: nodes, parameters, a matrix with its targets, sources and
// connections, labels, functions with their invocation results, and the
// commands GetDirectory, Subscribe, Unsubscribe and Invoke. A path is the
// list of element numbers from the root.
namespace Glow {

using Path = std::vector<int>;

// The application tags of Glow's types.
enum class Type : uint8_t {
    Root = 0,
    Parameter = 1,
    Command = 2,
    Node = 3,
    ElementCollection = 4,
    QualifiedParameter = 9,
    QualifiedNode = 10,
    RootElementCollection = 11,
    Matrix = 13,
    Target = 14,
    Source = 15,
    Connection = 16,
    QualifiedMatrix = 17,
    Label = 18,
    Function = 19,
    QualifiedFunction = 20,
    TupleItemDescription = 21,
    Invocation = 22,
    InvocationResult = 23,
};

enum class CommandNumber : int { Subscribe = 30, Unsubscribe = 31, GetDirectory = 32, Invoke = 33 };

enum class Access : int { None = 0, Read = 1, Write = 2, ReadWrite = 3 };
enum class ParameterType : int { Integer = 1, Real = 2, String = 3, Boolean = 4 };
enum class MatrixType : int { OneToN = 0, OneToOne = 1, NToN = 2 };
enum class Addressing : int { Linear = 0, NonLinear = 1 };
enum class Operation : int { Absolute = 0, Connect = 1, Disconnect = 2 };
enum class Disposition : int { Tally = 0, Modified = 1, Pending = 2, Locked = 3 };

using Value = std::variant<std::monostate, int64_t, bool, QString, double>;

struct Connection {
    int target = 0;
    std::vector<int> sources;
    Operation operation = Operation::Absolute;
    // Whether the consumer named the operation; one that did not only
    // tells what it holds (its copy of the matrix, sent along with a read).
    bool operationGiven = false;
    Disposition disposition = Disposition::Tally;
};

// One thing a consumer asks for in a message.
struct Request {
    enum class Kind : uint8_t { GetDirectory, Subscribe, Unsubscribe, SetValue, Connections, Invoke };
    Kind kind = Kind::GetDirectory;
    Path path;
    std::optional<int> invocationId;      // Invoke: what its result is to name
    Value value;                          // SetValue
    std::vector<Connection> connections;  // Connections
};

struct Decoded {
    bool ok = false;
    QString problem;  // why a message was refused, for the activity log
    std::vector<Request> requests;
};

// Reads the requests of one Glow payload. A payload that is not well-formed
// BER, or whose Glow structure is broken, is not ok; elements the provider
// does not serve (streams, templates) are passed over. More than
// `maxRequests` requests in one payload is refused too.
//
// An element that carries a command (GetDirectory, Subscribe, Unsubscribe)
// is a read: consumers send the element as they hold it, with its cached
// value or connections, and only the command is taken from it.
Decoded decodeRequests(const QByteArray& payload, int maxRequests);

// ---- Building what the provider sends.

struct NodeContents {
    QString identifier;
    QString description;
    std::optional<bool> isRoot;
    std::optional<bool> isOnline;
};

struct ParameterContents {
    QString identifier;
    std::optional<QString> description;
    Value value;
    std::optional<int64_t> minimum;
    std::optional<int64_t> maximum;
    std::optional<Access> access;
    std::optional<ParameterType> type;
    // Only the value (and the description) goes out in an update.
    bool withIdentifier = true;
};

struct MatrixContents {
    QString identifier;
    QString description;
    MatrixType type = MatrixType::NToN;
    Addressing addressing = Addressing::Linear;
    int targetCount = 0;
    int sourceCount = 0;
    // Label nodes: the path of each with its description.
    std::vector<std::pair<Path, QString>> labels;
};

// A function's contents: its arguments and its result, each a list of
// (type, name).
struct FunctionContents {
    QString identifier;
    QString description;
    std::vector<std::pair<ParameterType, QString>> arguments;
    std::vector<std::pair<ParameterType, QString>> result;
};

QByteArray nodeContents(const NodeContents& c);
QByteArray functionContents(const FunctionContents& c);
QByteArray parameterContents(const ParameterContents& c);
QByteArray matrixContents(const MatrixContents& c);
QByteArray connection(const Connection& c);
QByteArray value(const Value& v);

// An element as a child of a collection: [0] { the element }.
QByteArray child(const QByteArray& element);
// A numbered element: Node, Parameter or Matrix with [0] number, [1]
// contents and, when `children` is set, [2] an element collection of them.
// `tail` is what follows inside the element (a matrix's lists). Empty
// contents are left out.
QByteArray numbered(Type type, int number, const QByteArray& contents,
                    const std::optional<QByteArray>& children = std::nullopt, const QByteArray& tail = {});
// The qualified form: [0] the path as a RELATIVE-OID.
QByteArray qualified(Type type, const Path& path, const QByteArray& contents,
                     const std::optional<QByteArray>& children = std::nullopt, const QByteArray& tail = {});
// The extra fields of a (qualified) matrix after its contents and children:
// [3] targets, [4] sources, [5] connections (each part empty = left out).
QByteArray matrixLists(const std::vector<int>& targets, const std::vector<int>& sources,
                       const std::vector<Connection>& connections, bool withConnections);
// A root with a RootElementCollection of the given children (each made with child()).
QByteArray root(const QByteArray& children);
// A root with the answer to an Invoke: its id (when the Invoke had one),
// whether it succeeded, and the result's values.
QByteArray invocationResult(const std::optional<int>& invocationId, bool success,
                            const std::vector<Value>& result);

}  // namespace Glow
