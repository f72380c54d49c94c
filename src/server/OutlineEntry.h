#pragma once

#include <string>

struct Object;
class Repository;

/// Records a pushed object in the repository's outline by its type, replacing an entry of the
/// same id: a commit's tree and parents, a tree's sub-trees and blobs, a blob's size, a tag's
/// target. Commits, trees and tags are parsed, and a parse failure is thrown; pack type 0 gets
/// no entry.
void recordInOutline(Repository& repository, const Object& object);

/// Copies the outline entries of the id, of whatever type, from one repository to another.
void copyOutlineEntry(const Repository& from, Repository& to, const std::string& id);
